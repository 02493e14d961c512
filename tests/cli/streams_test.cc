// Standard input and output as data (-), through real pipes: containers
// written to and read from pipes, messages apart from the data, the pass
// phrase from a file, empty inputs, and the command-line conventions that
// scripts lean on.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/md5.h"
#include "support/container_builder.h"
#include "support/container_reader.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/test_data.h"
#include "vexlor/version.h"

namespace vexlor {
namespace {

using testing::inDir;
using testing::readFile;
using testing::RunOptions;
using testing::RunResult;
using testing::runVexlor;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

// The phrase contains a space, so the shell lines below put it in single quotes; the argument
// lists passed to runVexlor directly need no quoting.
const char* const kPhrase = "stream phrase";

// Runs a shell command line in `dir`, with $V the built program.
RunResult shell(const TempDir& dir, const std::string& line, int timeoutSeconds = 120) {
  // The helper that normally starts the program starts /bin/sh here. The exit code that comes back
  // is the shell's, which for a pipeline is that of its last command: a failure further left has
  // to be found in the data or on standard error.
  RunOptions o = inDir(dir);
  o.program = "/bin/sh";
  o.env["V"] = VEXLOR_BINARY;
  o.timeoutSeconds = timeoutSeconds;
  return runVexlor({"-c", line}, o);
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// What must never appear in the data: the program's messages.
void expectNoMessageIn(const std::string& data) {
  // The shortest text, "error", has five bytes, so a chance match in some 61,000 random bytes is
  // about one in 18 million.
  for (const char* text : {"bytes at", "hashed", "error", "mismatch", "FAILED", "please enter"}) {
    EXPECT_EQ(data.find(text), std::string::npos) << "\"" << text << "\" in the data";
  }
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder holding
// just plain and sealed.vlk, and files left by one test can't affect another.
class Streams : public ::testing::Test {
 protected:
  void SetUp() override {
    // 61007 bytes make two full blocks of 30004 and a short one of 999, so tests meet both kinds.
    // The fixed seed gives the same text on every run.
    plain = testing::randomBytes(2 * 30004 + 999, 41);
    testing::writeFile(dir.file("plain"), plain);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without
    // sealed.vlk.
    ASSERT_EQ(runVexlor({"-e", "-k", kPhrase, "plain", "sealed.vlk"}, inDir(dir)).exitCode, 0);
  }
  TempDir dir;
  Bytes plain;
};

TEST_F(Streams, EncryptionFromStandardInputToStandardOutputIsAContainer) {
  // The program stands last in the pipeline, so the exit code checked next is its own.
  const RunResult r = shell(dir, "cat plain | \"$V\" -e -k '" + std::string(kPhrase) + "' - -");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  expectNoMessageIn(r.out);
  EXPECT_NE(r.err.find("encrypted " + std::to_string(plain.size()) + " bytes"), std::string::npos) << r.err;
  const testing::ReadContainer c = testing::readContainer(bytesOf(r.out), kPhrase);
  EXPECT_EQ(c.error, "");
  EXPECT_TRUE(c.plain == plain);
  // 30004 + 30004 + 999 bytes. A pipe doesn't tell its length in advance, so a writer that found
  // the end too late could add an empty fourth block to carry the flag; the count rules that out.
  EXPECT_EQ(c.blocks.size(), 3u) << "the EOF flag on the true last block";
}

TEST_F(Streams, RoundTripThroughPipes) {
  const std::string k = std::string(" -k '") + kPhrase + "' ";
  // The exit code is that of the final cat, which succeeds even when a program before it fails.
  // Comparing the file back with plain is what proves the round trip.
  const RunResult r = shell(dir, "cat plain | \"$V\" -e" + k + "- - | \"$V\" -d" + k + "- - | cat > back");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(readFile(dir.file("back")) == plain);
  EXPECT_EQ(r.out, "");
}

// Past the megabyte that a widened pipe holds and that one read transfers,
// with pipes at both ends: the container has the blocks the file form has
// (the same data lengths, gaps and EOF flags) and the same plain text, and
// reading it back through pipes gives the bytes the file form gives.
TEST_F(Streams, PipesAtBothEndsGiveWhatFilesGive) {
  // The first size is exactly one megabyte and the second runs past it. With 30004 bytes to a
  // block, 1048576 bytes make 34 full blocks and one of 28440, and 3158073 bytes make 105 full
  // blocks and one of 7653.
  for (std::size_t size : {std::size_t{1} << 20, (std::size_t{3} << 20) + 12345}) {
    SCOPED_TRACE(size);
    const Bytes big = testing::randomBytes(size, static_cast<std::uint32_t>(size));
    testing::writeFile(dir.file("big"), big);
    const std::string k = std::string(" -k '") + kPhrase + "' ";
    const RunResult p = shell(dir, "cat big | \"$V\" -e" + k + "- - | cat > piped.vlk");
    ASSERT_EQ(p.exitCode, 0) << p.err;
    // The second size meets the filed.vlk of the first, so -f is needed to overwrite it; the same
    // holds for back2 below.
    ASSERT_EQ(runVexlor({"-e", "-f", "-k", kPhrase, "big", "filed.vlk"}, inDir(dir)).exitCode, 0);
    // The containers are compared by their decoded fields, not byte for byte, since two
    // encryptions of one text under one phrase differ.
    const testing::ReadContainer piped = testing::readContainer(readFile(dir.file("piped.vlk")), kPhrase);
    const testing::ReadContainer filed = testing::readContainer(readFile(dir.file("filed.vlk")), kPhrase);
    EXPECT_EQ(piped.error, "");
    EXPECT_EQ(filed.error, "");
    EXPECT_TRUE(piped.plain == big);
    // Fatal on purpose: the loop indexes both lists by the length of the first.
    ASSERT_EQ(piped.blocks.size(), filed.blocks.size());
    for (std::size_t b = 0; b < piped.blocks.size(); ++b) {
      EXPECT_EQ(piped.blocks[b].n, filed.blocks[b].n) << "block " << b;
      EXPECT_EQ(piped.blocks[b].gap, filed.blocks[b].gap) << "block " << b;
      EXPECT_EQ(piped.blocks[b].eof, filed.blocks[b].eof) << "block " << b;
    }
    const RunResult back = shell(dir, "cat piped.vlk | \"$V\" -d" + k + "- - | cat > back");
    ASSERT_EQ(back.exitCode, 0) << back.err;
    ASSERT_EQ(runVexlor({"-d", "-f", "-k", kPhrase, "filed.vlk", "back2"}, inDir(dir)).exitCode, 0);
    EXPECT_TRUE(readFile(dir.file("back")) == big);
    EXPECT_TRUE(readFile(dir.file("back2")) == big);
  }
}

TEST_F(Streams, DecryptionOfAFileToStandardOutput) {
  const RunResult r = runVexlor({"-d", "-k", kPhrase, "sealed.vlk", "-"}, inDir(dir));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(bytesOf(r.out) == plain);
  EXPECT_NE(r.err.find("decrypted"), std::string::npos) << r.err;
}

TEST_F(Streams, DirectionIsTakenFromTheFirstBytesOfTheStream) {
  const std::string k = std::string(" -k '") + kPhrase + "' ";
  // Neither -e nor -d is given. A pipe can't be rewound, so the bytes looked at to choose the
  // direction must still be handled as data; comparing the full text in both directions shows that
  // none were lost.
  const RunResult d = shell(dir, "cat sealed.vlk | \"$V\"" + k + "- -");
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_TRUE(bytesOf(d.out) == plain);
  const RunResult e = shell(dir, "cat plain | \"$V\"" + k + "- -");
  ASSERT_EQ(e.exitCode, 0) << e.err;
  EXPECT_TRUE(testing::readContainer(bytesOf(e.out), kPhrase).plain == plain);
}

TEST_F(Streams, TestsAndDigestsOfStandardInputEqualTheFileForms) {
  const struct {
    std::vector<std::string> options;
    const char* file;
  } cases[] = {
      {{"-t"}, "sealed.vlk"}, {{"-T", "-k", kPhrase}, "sealed.vlk"},
      {{"-c"}, "plain"},      {{"-cs"}, "plain"},
      {{"-C"}, "plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.front());
    std::vector<std::string> fromFile = c.options;
    fromFile.push_back(c.file);
    const RunResult f = runVexlor(fromFile, inDir(dir));
    RunOptions o = inDir(dir);
    // A container may hold zero bytes, which std::string carries because it keeps its own length.
    o.stdinText = testing::readText(dir.file(c.file));
    std::vector<std::string> fromPipe = c.options;
    fromPipe.push_back("-");
    const RunResult p = runVexlor(fromPipe, o);
    EXPECT_EQ(f.exitCode, 0) << f.out;
    EXPECT_EQ(p.exitCode, 0) << p.out;
    // The character after the dash picks the comparison, so -c, -cs and -C must print exactly the
    // same for a pipe as for the file.
    if (c.options.front()[1] == 'c' || c.options.front()[1] == 'C') {
      EXPECT_EQ(p.out, f.out);
    } else {
      // For -t and -T the last line alone is compared. Starting at size - 2 steps over the final
      // newline: in "a\nb\n" the search starts at 2 and finds the newline at 1, leaving "\nb\n".
      // The output needs at least two lines, or rfind gives npos and substr throws.
      EXPECT_EQ(p.out.substr(p.out.rfind('\n', p.out.size() - 2)), f.out.substr(f.out.rfind('\n', f.out.size() - 2)));
    }
  }
}

TEST_F(Streams, DamageAndAWrongPhraseOnAStreamFailWithTheMessageApart) {
  Bytes damaged = readFile(dir.file("sealed.vlk"));
  // The last block carries 999 data bytes, so this place is well inside it and the two full blocks
  // before it stay intact.
  damaged[damaged.size() - 100] ^= 0x01;  // in the last block
  testing::writeFile(dir.file("damaged.vlk"), damaged);
  const struct {
    const char* what;
    std::string line;
    const char* message;
  } cases[] = {
      {"damaged", "cat damaged.vlk | \"$V\" -d -k '" + std::string(kPhrase) + "' - -", "outer hash mismatch"},
      {"wrong phrase", "cat sealed.vlk | \"$V\" -d -k 'not it' - -", "inner VRND hash mismatch"},
  };
  // The two cases fail at different checks. A changed bit breaks an outer hash, which needs no
  // key, while a wrong phrase leaves the outer hashes intact and fails at the VRND record, ahead
  // of the first block.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = shell(dir, c.line);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("DECRYPTION FAILED"), std::string::npos) << r.err;
    expectNoMessageIn(r.out);
    // What was delivered before the damage is true plain text.
    EXPECT_TRUE(Bytes(plain.begin(), plain.begin() + static_cast<long>(r.out.size())) == bytesOf(r.out));
  }
}

// Large streams go through in flat memory; a reader that stops early ends
// the run at once.
TEST_F(Streams, ThreeHundredMegabytesThroughPipesBothWays) {
  const std::string k = std::string(" -k '") + kPhrase + "' ";
  // The VEXLOR setting stands before the encrypting program, so it doesn't reach the decrypting
  // one. Piping into cksum avoids storing 300 MB, and the time limit is raised to 600 seconds.
  const RunResult r = shell(dir, "head -c 300000000 /dev/zero | VEXLOR=keyiter:100 \"$V\" -e" + k +
                                     "- - | \"$V\" -d" + k + "- - | cksum", 600);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const RunResult expected = shell(dir, "head -c 300000000 /dev/zero | cksum");
  // cksum prints a byte count beside the checksum, so lost or extra bytes show too. As the last
  // command it succeeds whatever happened before it, which makes this comparison the real check.
  EXPECT_EQ(r.out, expected.out);
  struct rusage usage;
  // RUSAGE_CHILDREN covers all children waited for so far, including those of earlier tests in
  // this process, and ru_maxrss is the largest of them. The figure is recorded, not held to a
  // limit.
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  RecordProperty("largest_child_rss_kib", static_cast<int>(usage.ru_maxrss));
}

TEST_F(Streams, AReaderThatClosesEarlyEndsTheRun) {
  // The first head leaves after 100 bytes, closing the pipe while the program still has nearly all
  // of 50 MB to write. The exit code is that of wc, so the check below is about the 60 second
  // limit, not the program's own result.
  const RunResult r = shell(dir, "head -c 50000000 /dev/zero > big && \"$V\" -e -k pw big - | head -c 100 | wc -c", 60);
  EXPECT_EQ(r.out, "100\n");
  EXPECT_NE(r.exitCode, -1) << "the run hung";
}

TEST_F(Streams, PhraseFileIsTakenVerbatim) {
  // The phrase is the first line without its CR LF; the space and the control byte before them
  // belong to it. Decrypting with -k and exactly those characters proves it.
  testing::writeText(dir.file("key"), "pa$$w@rd \x01\r\nsecond line\n");
  ASSERT_EQ(runVexlor({"-e", "-kf", "key", "plain", "kf.vlk"}, inDir(dir)).exitCode, 0);
  const RunResult r = runVexlor({"-d", "-k", "pa$$w@rd \x01", "kf.vlk", "kf.back"}, inDir(dir));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(readFile(dir.file("kf.back")) == plain);
  // From a pipe, as process substitution or /dev/fd gives it.
  const RunResult fd = shell(dir, "printf 'pa$$w@rd \\001\\n' | \"$V\" -d -f -q -kf /dev/stdin kf.vlk kf2.back");
  // This phrase ended in a bare LF, so both line endings are taken off. Single quotes keep the
  // shell from expanding $$, and printf turns \001 into the control byte.
  EXPECT_EQ(fd.exitCode, 0) << fd.out;
  EXPECT_TRUE(readFile(dir.file("kf2.back")) == plain);
}

TEST_F(Streams, LoopOverManyFilesWithAPhraseFile) {
  // The loop reads file names from standard input, which the program inherits. If -kf key made it
  // read from there, it would swallow the remaining names and later files would go unencrypted.
  // With no output name given, f1.txt becomes f1.txt.vlk, which the second loop relies on.
  const RunResult r = shell(dir,
                            "printf 'loop phrase\\n' > key && for n in 1 2 3; do echo $n > f$n.txt; done && "
                            "ls f*.txt | while read f; do \"$V\" -e -f -q -kf key \"$f\" || exit 1; done && "
                            "for n in 1 2 3; do \"$V\" -d -q -kf key f$n.txt.vlk - ; done");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "1\n2\n3\n");
}

TEST_F(Streams, RefusalsBeforeAnythingIsWritten) {
  testing::writeText(dir.file("empty-key"), "\n");
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-e", "-k", "", "plain", "out.vlk"}, "error: the pass phrase is empty; encryption needs one"},
      {{"-e", "-kf", "empty-key", "plain", "out.vlk"}, "error: the pass phrase is empty; encryption needs one"},
      {{"-e", "-kf", "no-such-file", "plain", "out.vlk"}, "error: can't read the pass phrase file no-such-file"},
      {{"-q", "-k", "pw", "plain", "-d"}, "error: options come before the file names: \"-d\" after \"plain\""},
      {{"-e", "-k", "pw", "-"}, "error: with - as the input, give an output name (- for standard output)"},
      {{"-e", "-kf", "-", "-", "out.vlk"}, "standard input, which carries the data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunOptions o = inDir(dir);
    // Every case gets input on the pipe, so the ones that name - are refused for their arguments
    // and not for lack of data.
    o.stdinText = "data";
    const RunResult r = runVexlor(c.args, o);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_FALSE(testing::fileExists(dir.file("out.vlk")));
    // Had the misplaced -d been taken as an output name, a file called -d would have appeared.
    EXPECT_FALSE(testing::fileExists(dir.file("-d")));
  }
  // A container made under an empty phrase elsewhere still opens.
  testing::ContainerPlan plan;
  plan.passPhrase = "";
  plan.plain = testing::randomBytes(100, 3);
  testing::writeFile(dir.file("empty-phrase.vlk"), testing::buildContainer(plan).bytes);
  const RunResult r = runVexlor({"-d", "-k", "", "empty-phrase.vlk", "-"}, inDir(dir));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(bytesOf(r.out) == plan.plain);
}

TEST(CommandLine, HelpAndVersionAnswerAndExitZero) {
  const RunResult v = runVexlor({"--version"});
  EXPECT_EQ(v.exitCode, 0);
  EXPECT_EQ(v.out, std::string("vexlor ") + kVersion + "\n");
  for (const char* help : {"--help", "-h"}) {
    const RunResult h = runVexlor({help});
    EXPECT_EQ(h.exitCode, 0) << help;
    // rfind with position 0 can match at the start alone, so this asks whether the output begins
    // with the text without searching the rest.
    EXPECT_EQ(h.out.rfind("usage: vexlor ", 0), 0u) << help << ": " << h.out;
  }
  // Only as the sole argument: beside others it is an unknown option.
  const RunResult named = runVexlor({"-c", "--help"});
  EXPECT_EQ(named.exitCode, 1);
  EXPECT_EQ(named.out.rfind("unknown option --help\n", 0), 0u) << named.out;
}

TEST(EmptyInput, ContainerOfOneEmptyBlockBothWays) {
  TempDir dir;
  // Written by the program: one block of no bytes with the EOF flag.
  testing::writeFile(dir.file("empty"), {});
  ASSERT_EQ(runVexlor({"-e", "-k", kPhrase, "empty", "empty.vlk"}, inDir(dir)).exitCode, 0);
  const testing::ReadContainer c = testing::readContainer(readFile(dir.file("empty.vlk")), kPhrase);
  EXPECT_EQ(c.error, "");
  // Fatal, because the next two checks read block 0.
  ASSERT_EQ(c.blocks.size(), 1u);
  EXPECT_EQ(c.blocks[0].n, 0u);
  EXPECT_TRUE(c.blocks[0].eof);
  // Written by the tests from the layout: read back by every reading function.
  testing::ContainerPlan plan;
  // The plan's plain text is left unset, which gives a container of no data made without the
  // program's own writer.
  plan.passPhrase = kPhrase;
  testing::writeFile(dir.file("built.vlk"), testing::buildContainer(plan).bytes);
  // The lists differ in length because -t takes no phrase. The -d run writes back, the file read
  // after the loop.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-d", "-k", kPhrase, "built.vlk", "back"}, {"-t", "built.vlk"}, {"-T", "-k", kPhrase, "built.vlk"}}) {
    const RunResult r = runVexlor(args, inDir(dir));
    EXPECT_EQ(r.exitCode, 0) << args.front() << ": " << r.out;
  }
  EXPECT_TRUE(readFile(dir.file("back")).empty());
}

}  // namespace
}  // namespace vexlor
