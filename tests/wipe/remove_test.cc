// The -remove command on real files.  What a file held just before it was
// removed is read back through a hard link made before the run: the link
// keeps the overwritten contents alive after the name is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::fileExists;
using testing::RunOptions;
using testing::inDir;
using testing::RunResult;
using testing::runVexlor;
using testing::TempDir;

std::string bytesOf(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A file of `size` pseudo-random bytes with a hard link "<name>.keep".
void makeLinkedFile(const TempDir& dir, const std::string& name, std::size_t size) {
  testing::writeFile(dir.file(name), testing::randomBytes(size, static_cast<std::uint32_t>(size) + 11));
  ASSERT_EQ(link(dir.file(name).c_str(), dir.file(name + ".keep").c_str()), 0);
}

TEST(Remove, SmallFilesHoldTheLettersOfTheMarkBeforeRemoval) {
  // The mark is written at the start of a chunk and again at its end, so in
  // chunks of 4 to 7 bytes the two copies overlap.
  const std::pair<std::size_t, std::string> cases[] = {
      {1, "V"},         {2, "VO"},           {3, "VOI"},          {4, "VOID"},         {5, "VVOID"},
      {6, "VOVOID"},    {7, "VOIVOID"},      {8, "VOIDVOID"},     {9, "VOID\xEEVOID"},
      {12, "VOID\xEE\xEE\xEE\xEEVOID"},
  };
  TempDir dir;
  std::vector<std::string> args = {"-remove"};
  std::string expectedOut;
  std::size_t total = 0;
  for (const auto& [size, content] : cases) {
    const std::string name = "f" + std::to_string(size);
    makeLinkedFile(dir, name, size);
    args.push_back(name);
    expectedOut += "del " + name + "\n";
    total += size;
  }
  const RunResult r = runVexlor(args, inDir(dir));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, expectedOut + "removed 10 files with " + std::to_string(total) + " bytes\n");
  for (const auto& [size, content] : cases) {
    const std::string name = "f" + std::to_string(size);
    EXPECT_FALSE(fileExists(dir.file(name))) << name;
    EXPECT_EQ(bytesOf(testing::readFile(dir.file(name + ".keep"))), content) << name;
  }
}

// Checks that `data` is made of chunks of the given lengths, each the mark,
// bytes 0xEE and the mark again.
void expectChunks(const std::vector<std::uint8_t>& data, const std::vector<std::size_t>& chunks) {
  std::size_t offset = 0;
  for (std::size_t n : chunks) {
    ASSERT_GE(data.size(), offset + n);
    const std::string s(data.begin() + static_cast<long>(offset), data.begin() + static_cast<long>(offset + n));
    if (n < 4) {
      EXPECT_EQ(s, std::string("VOID").substr(0, n)) << "chunk at " << offset;
    } else {
      EXPECT_EQ(s.substr(0, 4), "VOID") << "chunk at " << offset;
      EXPECT_EQ(s.substr(n - 4), "VOID") << "chunk at " << offset;
      if (n >= 8) {
        EXPECT_EQ(s.substr(4, n - 8).find_first_not_of('\xEE'), std::string::npos) << "chunk at " << offset;
      }
    }
    offset += n;
  }
  EXPECT_EQ(data.size(), offset);
}

TEST(Remove, LargeFilesAreOverwrittenInChunksOfFiftyThousand) {
  const std::pair<std::size_t, std::vector<std::size_t>> cases[] = {
      {49999, {49999}},
      {50000, {50000}},
      {50001, {50000, 1}},
      {100003, {50000, 50000, 3}},
      {125000, {50000, 50000, 25000}},
  };
  TempDir dir;
  std::vector<std::string> args = {"-rm"};
  std::size_t total = 0;
  for (const auto& [size, chunks] : cases) {
    makeLinkedFile(dir, "big" + std::to_string(size), size);
    args.push_back("big" + std::to_string(size));
    total += size;
  }
  const RunResult r = runVexlor(args, inDir(dir));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out.ends_with("removed 5 files with " + std::to_string(total) + " bytes\n")) << r.out;
  for (const auto& [size, chunks] : cases) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(fileExists(dir.file("big" + std::to_string(size))));
    expectChunks(testing::readFile(dir.file("big" + std::to_string(size) + ".keep")), chunks);
  }
  // The single last byte of 50001.
  EXPECT_EQ(testing::readFile(dir.file("big50001.keep"))[50000], 'V');
}

TEST(Remove, EmptyFileIsRemovedSilentlyButCounted) {
  TempDir dir;
  makeLinkedFile(dir, "three", 3);
  testing::writeText(dir.file("empty"), "");
  const RunResult r = runVexlor({"-remove", "three", "empty"}, inDir(dir));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "del three\nremoved 2 files with 3 bytes\n");
  EXPECT_FALSE(fileExists(dir.file("three")));
  EXPECT_FALSE(fileExists(dir.file("empty")));
  EXPECT_EQ(bytesOf(testing::readFile(dir.file("three.keep"))), "VOI");
}

TEST(Remove, SymbolicLinkOverwritesItsTargetAndRemovesOnlyTheLink) {
  TempDir dir;
  testing::writeText(dir.file("target"), "0123456789");
  ASSERT_EQ(symlink("target", dir.file("link").c_str()), 0);
  const RunResult r = runVexlor({"-rm", "link"}, inDir(dir));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "del link\nremoved 1 files with 10 bytes\n");
  struct stat st;
  EXPECT_NE(lstat(dir.file("link").c_str(), &st), 0);
  EXPECT_EQ(testing::readText(dir.file("target")), "VOID\xEE\xEEVOID");
}

TEST(Remove, QuietLevelsSilenceSuccessButNotFailure) {
  for (const std::string level : {"-q", "-q2"}) {
    SCOPED_TRACE(level);
    TempDir dir;
    testing::writeText(dir.file("a"), "abc");
    testing::writeText(dir.file("b"), "");
    const RunResult ok = runVexlor({level, "-remove", "a", "b"}, inDir(dir));
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.out, "");
    EXPECT_FALSE(fileExists(dir.file("a")));
    EXPECT_FALSE(fileExists(dir.file("b")));

    const RunResult failed = runVexlor({level, "-rm", "missing"}, inDir(dir));
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, "error: can't open target file missing: No such file or directory\n");
  }
}

TEST(Remove, StopsAtTheFirstNameItCannotOpenOrAHyphenArgument) {
  struct StopCase {
    std::vector<std::string> args;
    std::string out;
  };
  const StopCase cases[] = {
      {{"-remove", "a", "missing", "c"},
       "del a\nerror: can't open target file missing: No such file or directory\n"},
      {{"-rm", "a", "-x", "c"}, "del a\nparameter \"-x\" unexpected after \"-remove\"\n"},
      {{"-rm", "a", "-q", "c"}, "del a\nparameter \"-q\" unexpected after \"-remove\"\n"},
      {{"-remove", "a", "dangling", "c"},
       "del a\nerror: can't open target file dangling: No such file or directory\n"},
      {{"-remove", "a", "folder", "c"}, "del a\nerror: can't open target file folder: Is a directory\n"},
      {{"-remove", "a", "empty folder", "c"},
       "del a\nerror: can't open target file empty folder: Is a directory\n"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.args[2]);
    TempDir dir;
    testing::writeText(dir.file("a"), "abc");
    testing::writeText(dir.file("c"), "hello");
    ASSERT_EQ(symlink("nowhere", dir.file("dangling").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    testing::writeText(dir.file("folder/inside"), "inside");
    ASSERT_EQ(mkdir(dir.file("empty folder").c_str(), 0755), 0);

    const RunResult r = runVexlor(c.args, inDir(dir));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_FALSE(fileExists(dir.file("a")));
    EXPECT_EQ(testing::readText(dir.file("c")), "hello");
    struct stat st;
    EXPECT_EQ(lstat(dir.file("dangling").c_str(), &st), 0);
    EXPECT_EQ(testing::readText(dir.file("folder/inside")), "inside");
    EXPECT_EQ(stat(dir.file("empty folder").c_str(), &st), 0);
  }
}

// Runs the binary without the right to override file permissions: directly
// for an ordinary user, as the user nobody when the tests run as root.
// Returns false when that is not possible here.
RunResult runUnprivileged(const TempDir& dir, const std::vector<std::string>& args) {
  RunOptions o = inDir(dir);
  o.unprivileged = true;
  return runVexlor(args, o);
}

TEST(Remove, ReadOnlyFileIsRefusedAndKept) {
  TempDir dir;
  testing::writeText(dir.file("a"), "abc");
  testing::writeText(dir.file("locked"), "keep me");
  ASSERT_EQ(chmod(dir.file("locked").c_str(), 0444), 0);
  if (!testing::canRunUnprivileged()) GTEST_SKIP() << "cannot drop root rights here";
  const RunResult r = runUnprivileged(dir, {"-rm", "locked", "a"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "error: can't open target file locked: Permission denied\n");
  EXPECT_EQ(testing::readText(dir.file("locked")), "keep me");
  EXPECT_EQ(testing::readText(dir.file("a")), "abc");
}

// The file is overwritten but its name stays: that is no removal, and the
// summary does not count it.
TEST(Remove, FailedRemovalIsReportedNotCountedAndEndsWithOne) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("fixed").c_str(), 0755), 0);
  testing::writeText(dir.file("fixed/f"), "0123456789");
  ASSERT_EQ(chmod(dir.file("fixed/f").c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir.file("fixed").c_str(), 0555), 0);
  if (!testing::canRunUnprivileged()) GTEST_SKIP() << "cannot drop root rights here";
  const RunResult r = runUnprivileged(dir, {"-rm", "fixed/f"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "del fixed/f\nfailed to remove fixed/f\nremoved 0 files with 0 bytes\n");
  EXPECT_EQ(testing::readText(dir.file("fixed/f")), "VOID\xEE\xEEVOID");
}

// Runs the command under a file-size limit, with SIGXFSZ ignored so that a
// write past the limit fails as on a full disk.
RunResult removeWithFileSizeLimit(const TempDir& dir, const std::vector<std::string>& names, rlim_t limit) {
  RunResult result;
  int out[2];
  if (pipe(out) != 0) return result;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    const struct rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(125);
    signal(SIGXFSZ, SIG_IGN);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(VEXLOR_BINARY), const_cast<char*>("-remove")};
    for (const std::string& n : names) argv.push_back(const_cast<char*>(n.c_str()));
    argv.push_back(nullptr);
    execv(VEXLOR_BINARY, argv.data());
    _exit(127);
  }
  close(out[1]);
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) result.out.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

// An overwrite that stops short leaves bytes of the old content in the file.
// Removed now, they would stay in free blocks out of reach of another try:
// the file is kept, the command goes on with the next one, and the summary
// counts only what was overwritten completely and removed.
TEST(Remove, FailedOverwriteKeepsTheFileAndEndsWithOne) {
  TempDir dir;
  makeLinkedFile(dir, "large", 200000);
  testing::writeText(dir.file("small"), "0123456789");
  const RunResult r = removeWithFileSizeLimit(dir, {"large", "small"}, 100 * 1024);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  // The write that reaches the limit puts what fits, and stops there.
  EXPECT_EQ(r.out,
            "del large\nfailed to erase large at position 102400\n\nlarge is kept\n"
            "del small\nremoved 1 files with 10 bytes\n");
  ASSERT_TRUE(fileExists(dir.file("large")));
  const auto kept = testing::readFile(dir.file("large.keep"));
  ASSERT_EQ(kept.size(), 200000u);
  expectChunks(std::vector<std::uint8_t>(kept.begin(), kept.begin() + 100000), {50000, 50000});
  EXPECT_EQ(bytesOf(std::vector<std::uint8_t>(kept.begin() + 100000, kept.begin() + 100006)), "VOID\xEE\xEE");
  const auto old = testing::randomBytes(200000, 200011);
  EXPECT_TRUE(std::equal(kept.begin() + 102400, kept.end(), old.begin() + 102400)) << "beyond the limit";
  EXPECT_FALSE(fileExists(dir.file("small")));
}

}  // namespace
}  // namespace vexlor
