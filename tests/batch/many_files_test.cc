// Runs over many inputs (-m) through the built program, as a user or a
// script meets them: real files, pipes, a terminal, signals.  What the
// runner does in process (each container the one a single run writes for
// the same draws) is tested in batch_run_test.cc; here it is the whole
// path: the names, the plan, the dialogue, the lines, the data on standard
// output, the exit code.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::inDir;
using testing::readFile;
using testing::RunOptions;
using testing::RunResult;
using testing::runVexlor;
using testing::TempDir;
using testing::writeFile;

// Most of the sealing and opening here uses this one phrase; a container sealed under any other
// stands for a wrong key.
const std::string kPhrase = "many files phrase";
constexpr std::size_t kChunk = 30004;  // the plain bytes of a full block

// The options have to come first in `args`, as the names are appended after them in their given
// order. Both lists stay as the caller had them, since `args` is a copy.
std::vector<std::string> withNames(std::vector<std::string> args, const std::vector<std::string>& names) {
  args.insert(args.end(), names.begin(), names.end());
  return args;
}

// Everything the program tells after the lines of the files: the summary,
// up to its bytes and clock.
std::string summaryOf(const std::string& out) {
  // The search goes from the last line back, so a file whose own name holds " files: " cannot be
  // taken for the summary. Cutting at "; " drops the bytes and the time, which differ from run to
  // run: "7 files: 2 done, 5 failed, 0 skipped; ..." gives the part before the semicolon.
  const std::vector<std::string> all = testing::lines(out);
  for (auto line = all.rbegin(); line != all.rend(); ++line) {
    if (line->find(" files: ") != std::string::npos || line->find(" file: ") != std::string::npos) {
      return line->substr(0, line->find("; "));
    }
  }
  // An output with no summary gives an empty text, which fails the caller's comparison.
  return "";
}

// The output of a shell command, run in `dir`, and its exit status.
std::pair<int, std::string> shell(const TempDir& dir, const std::string& command) {
  // The quotes keep a space in the folder's path from splitting it; a path with a single quote in
  // it would break the command.
  const std::string line = "cd '" + dir.path() + "' && " + command + " 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  std::string out;
  char buffer[4096];
  // The pipe is read to its end before pclose, so a command with much output neither blocks on a
  // full pipe nor is cut short. Appending by length keeps zero bytes.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  // A command ended by a signal has no exit status and gives -1, as a pipe that could not be
  // opened does.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// A leading dot and a dash with exactly six characters after it, as in ".a.vlk-x1y2z3". The size
// test comes first: it keeps the index from going below 1, so the dash is looked for after the
// dot.
bool isTemporaryName(const std::string& name) { return name.size() > 7 && name[0] == '.' && name[name.size() - 7] == '-'; }

// --- many files both ways ----------------------------------------------------

// Sizes on and around every block boundary, with empty files, among many
// small ones.
std::size_t sizeOfFile(int i) {
  // Indexed by the tens of the file's number. Zero stands at both ends, so empty files come up
  // twice as often as any other boundary size.
  static const std::size_t boundaries[] = {0,          1,          kChunk - 1,     kChunk,        kChunk + 1,
                                           2 * kChunk - 1, 2 * kChunk, 2 * kChunk + 1, 3 * kChunk,    0};
  // File 20 gets entry 2, kChunk - 1 or 30003 bytes, and file 100 wraps round to entry 0. Over a
  // thousand files each entry is used ten times.
  if (i % 10 == 0) return boundaries[(i / 10) % 10];
  return static_cast<std::size_t>(i * 37 % 2000);
}

TEST(ManyFiles, AThousandFilesEncryptedAndDecryptedIntoAFolderComeBackWhole) {
  TempDir dir;
  std::vector<std::string> plain;
  std::vector<std::string> sealed;
  for (int i = 0; i < 1000; ++i) {
    char name[16];
    // The three padded digits make the order of creation the byte order too, which the comparison
    // with the listing of "back" relies on.
    std::snprintf(name, sizeof name, "f%03d", i);
    plain.push_back(name);
    sealed.push_back(std::string(name) + ".vlk");
    // The seed is the file's number, so that contents written under another file's name can show
    // up in the comparison at the end.
    writeFile(dir.file(name), testing::randomBytes(sizeOfFile(i), static_cast<std::uint32_t>(i)));
  }
  const RunResult encrypted = runVexlor(withNames({"-e", "-m", "-k", kPhrase}, plain), inDir(dir));
  ASSERT_EQ(encrypted.exitCode, 0) << encrypted.out.substr(0, 2000);
  const std::vector<std::string> told = testing::lines(encrypted.out);
  // One line per file and the summary. The count is asserted first because the loop below indexes
  // `told` without a check of its own.
  ASSERT_EQ(told.size(), 1001u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(told[i], plain[i] + ": done") << "in the order of the names";
  EXPECT_EQ(summaryOf(encrypted.out), "1000 files: 1000 done, 0 failed, 0 skipped");

  // The plain files are still in place, so the output goes to a folder of its own, where nothing
  // stands in its way and both versions can be compared.
  const RunResult decrypted = runVexlor(withNames({"-d", "-m", "-o", "back", "-k", kPhrase}, sealed), inDir(dir));
  ASSERT_EQ(decrypted.exitCode, 0) << decrypted.out.substr(0, 2000);
  EXPECT_EQ(summaryOf(decrypted.out), "1000 files: 1000 done, 0 failed, 0 skipped");
  EXPECT_EQ(testing::listDir(dir.file("back")), plain) << "nothing else is written";
  for (int i = 0; i < 1000; ++i) {
    // An assertion that ends the test, so one fault common to all files does not print a thousand
    // dumps of bytes.
    ASSERT_EQ(readFile(dir.file("back/" + plain[i])), readFile(dir.file(plain[i]))) << plain[i];
  }
}

// --- good and bad inputs in one run ------------------------------------------

class ManyFilesMix : public ::testing::Test {
 protected:
  // Prepares one container for each way a decryption can go: two good ones and five that must
  // fail. A skip or a failed assertion in here keeps the test's body from running.
  void SetUp() override {
    // Root reads whatever the bits say: the unreadable file needs an
    // ordinary user, who must be able to write the outputs.
    if (geteuid() == 0 && !testing::canRunUnprivileged()) GTEST_SKIP() << "no unprivileged user to run as";
    // The ordinary user's folder, as a user's folder is.
    if (geteuid() == 0) {
      ASSERT_EQ(chown(dir_.path().c_str(), 65534, 65534), 0);
    }
    for (const char* name : {"good1", "damaged", "cut", "wrong", "unreadable", "exists", "good2"}) {
      // The right side is evaluated before `plain_[name]` inserts its entry, so the seeds run from
      // 1 to 7. At 90112 bytes a file fills three blocks and starts a fourth, which leaves room to
      // damage or cut it inside the data.
      plain_[name] = testing::randomBytes(3 * kChunk + 100, static_cast<std::uint32_t>(plain_.size() + 1));
      writeFile(dir_.file(name), plain_[name]);
    }
    const RunResult sealed = runVexlor({"-e", "-m", "-k", kPhrase, "good1", "damaged", "cut", "unreadable", "exists",
                                        "good2"},
                                       inDir(dir_));
    ASSERT_EQ(sealed.exitCode, 0) << sealed.out;
    // A run has one phrase for all its files, so the container with the other key needs a run of
    // its own.
    ASSERT_EQ(runVexlor({"-e", "-m", "-k", "another phrase", "wrong"}, inDir(dir_)).exitCode, 0);
    Bytes damaged = readFile(dir_.file("damaged.vlk"));
    // One bit changes half way through the container; its length stays the same, so the size alone
    // gives nothing away.
    damaged[damaged.size() / 2] ^= 0x20;
    writeFile(dir_.file("damaged.vlk"), damaged);
    Bytes cut = readFile(dir_.file("cut.vlk"));
    // Takes 15002 bytes off the end, far more than the 100 plain bytes that the last block holds.
    cut.resize(cut.size() - kChunk / 2);
    writeFile(dir_.file("cut.vlk"), cut);
    chmod(dir_.file("unreadable.vlk").c_str(), 0);
    // The plain files have to go, or every decryption would be refused because its target exists.
    // "exists" is left out of this list on purpose.
    for (const char* name : {"good1", "damaged", "cut", "wrong", "unreadable", "good2"}) {
      ::unlink(dir_.file(name).c_str());
    }
    // Four known bytes replace the plain file, so a test can tell whether a refused decryption
    // touched its target.
    writeFile(dir_.file("exists"), {'k', 'e', 'p', 't'});
    // Files made by root still belong to root, so their modes must let the ordinary user read
    // them. The unreadable container keeps mode 0 here, or this loop would undo the chmod above.
    for (auto& name : testing::listDir(dir_.path())) chmod(dir_.file(name).c_str(), name == "unreadable.vlk" ? 0 : 0666);
  }

  // For the runs under test. The preparation in SetUp does not use it, as it has to change owners
  // and modes.
  RunOptions asUser() const {
    RunOptions o = inDir(dir_);
    o.unprivileged = true;
    return o;
  }

  TempDir dir_;
  // The contents by plain name, kept in memory because the files themselves are deleted before a
  // test starts.
  std::map<std::string, Bytes> plain_;
};

TEST_F(ManyFilesMix, ExactlyTheBadFilesAreReportedAndTheRunEndsWith1) {
  const std::vector<std::string> names = {"good1.vlk", "damaged.vlk", "cut.vlk", "wrong.vlk",
                                          "unreadable.vlk", "exists.vlk", "good2.vlk"};
  // Taken before the run, so that the listing afterwards can show exactly what was added.
  const std::vector<std::string> before = testing::listDir(dir_.path());
  const RunResult r = runVexlor(withNames({"-d", "-m", "-k", kPhrase}, names), asUser());
  EXPECT_EQ(r.exitCode, 1) << r.out;
  const std::vector<std::string> told = testing::lines(r.out);
  ASSERT_EQ(told.size(), names.size() + 1) << r.out;
  // Five of the seven names. For these just the start of the line is compared, as the reasons
  // differ from file to file.
  const std::set<std::string> bad = {"damaged.vlk", "cut.vlk", "wrong.vlk", "unreadable.vlk", "exists.vlk"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string start = names[i] + (bad.count(names[i]) != 0 ? ": failed: " : ": done");
    EXPECT_EQ(told[i].substr(0, start.size()), start) << told[i];
  }
  // Index 5 is "exists.vlk", the sixth name; the count of lines asserted above makes the access
  // valid.
  EXPECT_NE(told[5].find("exists; -f replaces it"), std::string::npos) << told[5];
  EXPECT_EQ(summaryOf(r.out), "7 files: 2 done, 5 failed, 0 skipped");

  // "exists" is in the earlier listing already, so two names are added. They go in at the end, and
  // the sort puts them where a sorted listing has them.
  std::vector<std::string> expected = before;
  expected.push_back("good1");
  expected.push_back("good2");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(testing::listDir(dir_.path()), expected) << "no output and no temporary of a bad file";
  EXPECT_EQ(readFile(dir_.file("good1")), plain_["good1"]);
  EXPECT_EQ(readFile(dir_.file("good2")), plain_["good2"]);
  EXPECT_EQ(testing::readText(dir_.file("exists")), "kept");
}

TEST_F(ManyFilesMix, QuietTellsTheFailuresAlone) {
  const RunResult r = runVexlor({"-d", "-m", "-q", "-k", kPhrase, "good1.vlk", "wrong.vlk", "good2.vlk"}, asUser());
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<std::string> told = testing::lines(r.out);
  // One line for three files: -q drops the lines of the good ones and the summary as well.
  ASSERT_EQ(told.size(), 1u) << r.out;
  EXPECT_EQ(told[0].substr(0, 19), "wrong.vlk: failed: ");
}

TEST_F(ManyFilesMix, FailFastStopsAtTheFirstFailure) {
  RunOptions o = asUser();
  // One thread takes the files in turn, so good1 is finished before wrong fails and the later two
  // have not begun. With more threads the skipped lines would depend on timing.
  o.env["VEXLOR"] = "keyiter:100 threads:1";
  const RunResult r = runVexlor({"-d", "-m", "--fail-fast", "-k", kPhrase, "good1.vlk", "wrong.vlk", "cut.vlk",
                                 "good2.vlk"},
                                o);
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<std::string> told = testing::lines(r.out);
  // Four files and the summary: files that were never started still get a line each.
  ASSERT_EQ(told.size(), 5u) << r.out;
  EXPECT_EQ(told[0], "good1.vlk: done");
  EXPECT_EQ(told[1].substr(0, 19), "wrong.vlk: failed: ");
  EXPECT_EQ(told[2], "cut.vlk: skipped");
  EXPECT_EQ(told[3], "good2.vlk: skipped");
  EXPECT_FALSE(testing::fileExists(dir_.file("good2")));

  // A failure the plan finds stops the files after it as well.
  const RunResult planned = runVexlor({"-d", "-m", "--fail-fast", "-k", kPhrase, "exists.vlk", "good2.vlk"}, o);
  EXPECT_EQ(planned.exitCode, 1);
  EXPECT_EQ(testing::lines(planned.out)[1], "good2.vlk: skipped") << planned.out;
  EXPECT_FALSE(testing::fileExists(dir_.file("good2")));
}

// --- names -------------------------------------------------------------------

TEST(ManyFiles, AWalkedTreeWithOddNamesLandsUnderTheOutputFolder) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("tree").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("tree/sub dir").c_str(), 0755), 0);
  // Listed in the order the walk must tell them: "-lead" before "x" inside the folder, and the
  // folder after both files. A space, a newline and a leading dash are the cases that need care.
  const std::vector<std::string> files = {"tree/a b.txt", "tree/new\nline", "tree/sub dir/-lead", "tree/sub dir/x"};
  for (std::size_t i = 0; i < files.size(); ++i) {
    writeFile(dir.file(files[i]), testing::randomBytes(1000 * i + 5, static_cast<std::uint32_t>(i)));
  }
  writeFile(dir.file("-top"), testing::randomBytes(77, 9));
  const RunResult sealed = runVexlor({"-e", "-m", "-r", "-o", "out", "-k", kPhrase, "-top", "tree"}, inDir(dir));
  ASSERT_EQ(sealed.exitCode, 0) << sealed.out;
  // In the order of the walk: names in byte order, every name escaped.
  EXPECT_EQ(sealed.out.substr(0, sealed.out.find(" files: ") - 1),
            "-top: done\ntree/a b.txt: done\ntree/new\\nline: done\ntree/sub dir/-lead: done\ntree/sub dir/x: done\n");
  EXPECT_TRUE(testing::fileExists(dir.file("out/-top.vlk")));
  // The path as given, "tree" included, is rebuilt under the output folder.
  for (const std::string& f : files) EXPECT_TRUE(testing::fileExists(dir.file("out/" + f + ".vlk"))) << f;

  // A ".." of an input's path is never followed out of the output folder.
  RunOptions inTree = inDir(dir);
  // The run starts inside "tree", so "../-top" names the file one level up and "../up" puts the
  // output folder beside "tree".
  inTree.cwd = dir.file("tree");
  const RunResult above = runVexlor({"-e", "-m", "-o", "../up", "-k", kPhrase, "../-top"}, inTree);
  ASSERT_EQ(above.exitCode, 0) << above.out;
  EXPECT_EQ(testing::listDir(dir.file("up")), std::vector<std::string>{"-top.vlk"});
  // Where the output would land if the ".." were kept: "up/../-top.vlk" is this very path.
  EXPECT_FALSE(testing::fileExists(dir.file("-top.vlk")));

  // The folder "out" is itself the input here, so its name becomes part of each target:
  // "out/tree/a b.txt.vlk" goes to "back/out/tree/a b.txt".
  const RunResult back = runVexlor({"-d", "-m", "-r", "-o", "back", "-k", kPhrase, "out"}, inDir(dir));
  ASSERT_EQ(back.exitCode, 0) << back.out;
  for (const std::string& f : files) EXPECT_EQ(readFile(dir.file("back/out/" + f)), readFile(dir.file(f))) << f;
  EXPECT_EQ(readFile(dir.file("back/out/-top")), readFile(dir.file("-top")));
}

// --- data on standard output -------------------------------------------------

class ManyFilesData : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backslash and the newline are the characters that digest lines must escape. Tests refer
    // to these names by text, so a change here has to be made there too.
    names_ = {"plain one", "back\\slash", "new\nline", "empty"};
    for (std::size_t i = 0; i < names_.size(); ++i) {
      // Sizes of 3, 30007, 60011 and 0 bytes: less than a block, a little over one, a little over
      // two, and empty.
      writeFile(dir_.file(names_[i]), testing::randomBytes(i == 3 ? 0 : kChunk * i + 3, static_cast<std::uint32_t>(i)));
    }
  }

  // The run's standard output in `sums`, checked by `tool`.
  std::pair<int, std::string> check(const std::string& tool, const std::string& out) {
    // Written into the folder of the inputs, because the tool looks up the names in its lines from
    // there. Each call overwrites the last one's file.
    testing::writeText(dir_.file("sums"), out);
    return shell(dir_, tool + " -c --strict sums");
  }

  TempDir dir_;
  std::vector<std::string> names_;
};

TEST_F(ManyFilesData, DigestLinesAreCheckedByMd5sumAndSha1sum) {
  if (shell(dir_, "md5sum --version && sha1sum --version").first != 0) GTEST_SKIP() << "no md5sum or sha1sum";
  struct Case {
    const char* function;
    const char* tool;
    const char* filter;  // the lines of the tool, for -C
  };
  // -C writes two lines per file, and --strict would fail on those of the other tool, so a filter
  // picks the matching ones. The optional backslash marks an escaped name. The two spaces after
  // the digits keep the pattern for 32 from matching a line of 40.
  const Case cases[] = {{"-c", "md5sum", ""},
                        {"-cs", "sha1sum", ""},
                        {"-C", "md5sum", "^\\\\?[0-9a-f]{32}  "},
                        {"-C", "sha1sum", "^\\\\?[0-9a-f]{40}  "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + c.tool);
    const RunResult r = runVexlor(withNames({c.function, "-m"}, names_), inDir(dir_));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(summaryOf(r.err), "4 files: 4 done, 0 failed, 0 skipped") << "the summary on standard error";
    EXPECT_EQ(testing::lines(r.out).size(), std::string(c.function) == "-C" ? 8u : 4u) << r.out;
    std::string out = r.out;
    if (*c.filter != '\0') {
      testing::writeText(dir_.file("all"), r.out);
      out = shell(dir_, std::string("grep -E '") + c.filter + "' all").second;
    }
    const auto [status, told] = check(c.tool, out);
    EXPECT_EQ(status, 0) << told;
    // "slash: OK" matches the end of the name alone, so it holds whether or not the tool doubles
    // the backslash when it prints it.
    for (const char* name : {"plain one: OK\n", "slash: OK\n", "new\\nline: OK\n", "empty: OK\n"}) {
      EXPECT_NE(told.find(name), std::string::npos) << told;
    }
  }
}

TEST_F(ManyFilesData, FailuresGoToStandardErrorAndTheDigestsStayClean) {
  const RunResult r = runVexlor({"-c", "-m", "plain one", "missing", "empty"}, inDir(dir_));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(testing::lines(r.out).size(), 2u) << r.out;
  // A position of 0 means that standard error begins with this line.
  EXPECT_EQ(r.err.find("missing: failed: input file missing not found\n"), 0u) << r.err;
  EXPECT_EQ(summaryOf(r.err), "3 files: 2 done, 1 failed, 0 skipped");
  // The check would fail if the line about the missing file had gone in among the digests.
  const auto [status, told] = check("md5sum", r.out);
  EXPECT_EQ(status, 0) << told;

  // A file named twice is hashed once, and that is no failure.
  const RunResult twice = runVexlor({"-c", "-m", "empty", "./empty"}, inDir(dir_));
  EXPECT_EQ(twice.exitCode, 0) << twice.err;
  EXPECT_EQ(twice.out, "d41d8cd98f00b204e9800998ecf8427e  empty\n");
  // The two spellings differ as text, so the match is by file. The first one given is hashed and
  // the later one skipped.
  EXPECT_EQ(twice.err.find("./empty: skipped: "), 0u) << twice.err;
  EXPECT_EQ(summaryOf(twice.err), "2 files: 1 done, 0 failed, 1 skipped");
}

TEST_F(ManyFilesData, EveryJsonLineIsOneObjectAJsonParserReads) {
  if (shell(dir_, "python3 -c pass").first != 0) GTEST_SKIP() << "no python3";
  ASSERT_EQ(runVexlor(withNames({"-e", "-m", "-k", kPhrase}, names_), inDir(dir_)).exitCode, 0);
  Bytes damaged = readFile(dir_.file("new\nline.vlk"));
  // One bit near the end of the 60011-byte file's container. Recovery must still finish the file
  // and report one lost range.
  damaged[damaged.size() - 100] ^= 1;
  writeFile(dir_.file("new\nline.vlk"), damaged);
  for (const std::string& name : names_) ::unlink(dir_.file(name).c_str());
  const RunResult r = runVexlor({"-dr", "-m", "--json", "-k", kPhrase, "plain one.vlk", "back\\slash.vlk",
                                 "new\nline.vlk", "missing.vlk", "empty.vlk"},
                                inDir(dir_));
  EXPECT_EQ(r.exitCode, 1) << "a block was lost";
  // A file recovered with a gap counts as done; the one failure is "missing.vlk", which was never
  // made.
  EXPECT_EQ(summaryOf(r.err), "5 files: 4 done, 1 failed, 0 skipped") << r.err;
  testing::writeText(dir_.file("lines"), r.out);
  // Each line parsed on its own; its name, result and the count of its lost
  // ranges printed back.
  const auto [status, parsed] = shell(dir_,
                                      "python3 -c 'import json\n"
                                      "for line in open(\"lines\"):\n"
                                      "  o = json.loads(line)\n"
                                      "  assert list(o)[:7] == [\"name\", \"target\", \"function\", \"result\", "
                                      "\"reason\", \"bytes_in\", \"bytes_out\"], o\n"
                                      "  print(repr(o[\"name\"]), o[\"result\"], len(o.get(\"lost\", [])), "
                                      "o[\"function\"], o[\"reason\"] is None)'");
  ASSERT_EQ(status, 0) << parsed << r.out;
  // Python's repr doubles a backslash and writes a newline as \n, and this literal escapes both
  // again. The last column says whether the reason is null, which is false for the failed file
  // alone.
  EXPECT_EQ(parsed,
            "'plain one.vlk' done 0 recover True\n"
            "'back\\\\slash.vlk' done 0 recover True\n"
            "'new\\nline.vlk' done 1 recover True\n"
            "'missing.vlk' failed 0 recover False\n"
            "'empty.vlk' done 0 recover True\n");
}

// --- an ending signal --------------------------------------------------------

TEST(ManyFiles, SigintInTheMiddleLeavesNoTemporaryAndOnlyWholeOutputs) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) {
    names.push_back("p" + std::to_string(i));
    // From 60008 to 60207 bytes, so each file needs at least two full blocks.
    writeFile(dir.file(names.back()), testing::randomBytes(2 * kChunk + static_cast<std::size_t>(i), i));
  }
  const std::string log = dir.file("log");
  // Derivations slow enough that the run is still under way when a few
  // files are done.
  const std::string settings = "keyiter:400000 threads:2";
  // The log must exist before the fork: the child opens it without O_CREAT, and the parent may
  // read it before the child has run.
  testing::writeText(log, "");
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_TRUNC);
    // Both descriptors share one file offset, so results and errors follow each other in the log
    // instead of overwriting one another.
    dup2(out, 1);
    dup2(out, 2);
    // An ignored signal stays ignored across exec, so a test started with SIGINT ignored would
    // otherwise pass that on to the program.
    signal(SIGINT, SIG_DFL);
    testing::execInChild(VEXLOR_BINARY, withNames({"-e", "-m", "-k", kPhrase}, names), dir.path(), true,
                         {{"VEXLOR", settings}});
  }
  ASSERT_GT(pid, 0);
  // The wait has a bound only so that a run that hangs still ends: on a slow
  // or instrumented build the first files take many seconds each, and the
  // whole run far longer than this.
  const long long start = testing::monotonicMillis();
  while (testing::lines(testing::readText(log)).size() < 6 && testing::monotonicMillis() - start < 120000) {
    usleep(10000);
  }
  kill(pid, SIGINT);
  int status = 0;
  // The log and the folder are read after this, once the process is gone and can change neither.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The program has to die of the signal itself; an ordinary exit, whatever its code, does not
  // satisfy this.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the signal: " << testing::readText(log);
  EXPECT_EQ(WTERMSIG(status), SIGINT);

  std::set<std::string> reported;
  for (const std::string& line : testing::lines(testing::readText(log))) {
    if (line.size() > 6 && line.substr(line.size() - 6) == ": done") reported.insert(line.substr(0, line.size() - 6));
  }
  // One fewer than the lines waited for, which allows for a last line still incomplete when the
  // signal came. The upper bound shows that the run was really cut off.
  EXPECT_GE(reported.size(), 5u);
  EXPECT_LT(reported.size(), 200u);
  std::vector<std::string> written;
  for (const std::string& name : testing::listDir(dir.path())) {
    EXPECT_FALSE(isTemporaryName(name)) << name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".vlk") written.push_back(name);
  }
  // Checked in this direction alone: a line that says done needs its output, while an output may
  // lack its line.
  for (const std::string& name : reported) {
    EXPECT_TRUE(std::find(written.begin(), written.end(), name + ".vlk") != written.end()) << name;
  }
  // Every output there is whole: the files written once a line was due but
  // before it was told as well.
  RunOptions o = inDir(dir);
  const RunResult tested = runVexlor(withNames({"-t", "-m", "-k", kPhrase}, written), o);
  EXPECT_EQ(tested.exitCode, 0) << tested.out;
  // The 200 plain files, the log and the containers; a leftover under any name at all would raise
  // the count.
  EXPECT_EQ(testing::listDir(dir.path()).size(), 200u + 1u + written.size()) << "nothing else is written";
}

// --- the dialogue ------------------------------------------------------------

TEST(ManyFiles, ThePassPhraseIsAskedOnceForTheWholeRun) {
  TempDir dir;
  // More than one block each, seeded with the letter of the name, so the last line of the test can
  // make the same bytes again without keeping them.
  for (const char* name : {"a", "b", "c"}) writeFile(dir.file(name), testing::randomBytes(40000, name[0]));
  const std::map<std::string, std::string> fast = {{"VEXLOR", "keyiter:100"}};
  auto count = [](const std::string& screen, const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) ++n;
    return n;
  };
  {
    testing::PtySession s({"-e", "-m", "a", "b", "c"}, dir.path(), fast);
    // Each answer waits for its prompt, so no key is typed before the program is ready to read it.
    ASSERT_TRUE(s.waitFor("please enter encryption key")) << s.output();
    // A carriage return is what the Enter key sends on a terminal.
    s.type(kPhrase + "\r");
    ASSERT_TRUE(s.waitFor("Please type the key again for confirmation.")) << s.output();
    s.type(kPhrase + "\r");
    ASSERT_EQ(s.wait(), 0) << s.output();
    const std::string screen = s.screen();
    EXPECT_EQ(count(screen, "please enter encryption key"), 1u) << screen;
    EXPECT_EQ(count(screen, "Please type the key again"), 1u) << screen;
    EXPECT_NE(screen.find(" of 3 files, "), std::string::npos) << "the run's progress line: " << screen;
    EXPECT_NE(screen.find("a: done\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("3 files: 3 done, 0 failed, 0 skipped; "), std::string::npos) << screen;
  }
  // With the plain files gone, decryption has free targets and no question about replacing them
  // can get into the dialogue.
  for (const char* name : {"a", "b", "c"}) ::unlink(dir.file(name).c_str());
  {
    testing::PtySession s({"-d", "-m", "a.vlk", "b.vlk", "c.vlk"}, dir.path(), fast);
    ASSERT_TRUE(s.waitFor("please enter decryption key")) << s.output();
    s.type(kPhrase + "\r");
    ASSERT_EQ(s.wait(), 0) << s.output();
    const std::string screen = s.screen();
    EXPECT_EQ(count(screen, "please enter decryption key"), 1u) << screen;
    // The second prompt belongs to encryption alone; here a mistyped phrase would simply fail to
    // open the files.
    EXPECT_EQ(count(screen, "Please type the key again"), 0u) << screen;
  }
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(readFile(dir.file(name)), testing::randomBytes(40000, name[0]));
}

}  // namespace
}  // namespace vexlor
