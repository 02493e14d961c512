// -selftest: file round trips through child runs of the program, in the
// working directory, with scratch files that stay behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::RunOptions;
using testing::runVexlor;
using testing::TempDir;

const char* const kScratch[] = {"vtest.tmp", "vtest2.tmp", "vtest3.tmp"};

// The MD5 of a file as an independent tool computes it, in upper case.
std::string md5sumOf(const std::string& path) {
  RunOptions o;
  o.program = "/usr/bin/md5sum";
  const auto r = runVexlor({path}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string hex = r.out.substr(0, 32);
  std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return std::toupper(c); });
  return hex;
}

// The one line of the cycle at `size`, and the scratch files it leaves.
void expectOneCycle(const std::string& out, const std::string& dir, long size) {
  long fileSize = -1, phraseLength = -1;
  char hash[33] = {};
  int end = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "test OK, filesize %ld, phraselen %ld, hash %32[0-9A-F]%n", &fileSize,
                        &phraseLength, hash, &end),
            3)
      << out;
  EXPECT_EQ(out.substr(static_cast<std::size_t>(end)), "\n") << "one line only";
  EXPECT_EQ(fileSize, size);
  EXPECT_GE(phraseLength, 5);
  EXPECT_LE(phraseLength, 204);
  EXPECT_EQ(std::string(hash), md5sumOf(dir + "/vtest.tmp"));
  EXPECT_EQ(std::filesystem::file_size(dir + "/vtest.tmp"), static_cast<std::uintmax_t>(size));
  EXPECT_EQ(testing::readFile(dir + "/vtest3.tmp"), testing::readFile(dir + "/vtest.tmp"));
  const auto container = testing::readFile(dir + "/vtest2.tmp");
  ASSERT_GE(container.size(), 8u);
  EXPECT_EQ(std::string(container.begin(), container.begin() + 8), "VEXLOR/1");
}

TEST(FileSelfTest, LargestSizeRunsOneCycle) {
  TempDir dir;
  RunOptions o;
  o.cwd = dir.path();
  const auto r = runVexlor({"-selftest", "1048575"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  expectOneCycle(r.out, dir.path(), 1048575);
}

TEST(FileSelfTest, SizeAboveTheLargestRunsNone) {
  TempDir dir;
  RunOptions o;
  o.cwd = dir.path();
  const auto r = runVexlor({"-selftest", "2000000", "100"}, o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  for (const char* name : kScratch) EXPECT_FALSE(testing::fileExists(dir.file(name))) << name;
}

// An empty test file cannot be encrypted, so its cycle fails; decrypted data
// left by an earlier run must not make it pass.  A size that is no number
// counts as 0.
TEST(FileSelfTest, EmptyTestFileFailsDespiteOldScratchFiles) {
  for (const char* size : {"0", "many"}) {
    SCOPED_TRACE(size);
    TempDir dir;
    testing::writeText(dir.file("vtest2.tmp"), "old container");
    testing::writeText(dir.file("vtest3.tmp"), "old result");
    RunOptions o;
    o.cwd = dir.path();
    o.timeoutSeconds = 30;  // a passing first cycle would go on to the next sizes
    const auto r = runVexlor({"-selftest", size}, o);
    EXPECT_EQ(r.exitCode, 1);
    const std::string end = "\nunable to open file (2)\n\ntest failed\n";
    ASSERT_GE(r.out.size(), end.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << r.out;
    EXPECT_EQ(r.out.find("test OK"), std::string::npos) << r.out;
  }
}

// The working directory may be shared: a symbolic link planted at a scratch
// name must not lead the test to write or remove a file elsewhere, nor to
// create one where a dangling link points.  Whatever is not a regular file
// at those names is left alone, and the test fails before writing anything.
TEST(FileSelfTest, SymbolicLinkAtAScratchNameIsRefused) {
  for (const char* name : kScratch) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(name) + (dangling ? ", dangling link" : ", link to a file"));
      TempDir dir;
      const std::string victim = dir.file("victim.txt");
      if (!dangling) testing::writeText(victim, "the victim's own words");
      ASSERT_EQ(symlink(victim.c_str(), dir.file(name).c_str()), 0);
      RunOptions o;
      o.cwd = dir.path();
      o.timeoutSeconds = 30;
      const auto r = runVexlor({"-selftest", "1048575"}, o);
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_NE(r.out.find(std::string("error: ") + name + " is a symbolic link"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("test OK"), std::string::npos) << r.out;
      if (dangling) {
        EXPECT_FALSE(testing::fileExists(victim));
      } else {
        EXPECT_EQ(testing::readText(victim), "the victim's own words");
      }
      struct stat st;
      ASSERT_EQ(lstat(dir.file(name).c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      EXPECT_FALSE(testing::fileExists(dir.file("vtest.tmp")) && std::string(name) != "vtest.tmp");
    }
  }

  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("vtest3.tmp").c_str(), 0755), 0);
  RunOptions o;
  o.cwd = dir.path();
  const auto r = runVexlor({"-selftest", "1048575"}, o);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("error: vtest3.tmp is not a regular file"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("vtest3.tmp")));
}

// A negative delay must not turn into an endless sleep.
TEST(FileSelfTest, NegativeDelayMakesNoPause) {
  TempDir dir;
  RunOptions o;
  o.cwd = dir.path();
  o.timeoutSeconds = 60;
  const auto r = runVexlor({"-selftest", "1048575", "-1"}, o);
  EXPECT_EQ(r.signal, 0) << "killed: still sleeping";
  EXPECT_EQ(r.exitCode, 0) << r.out;
  expectOneCycle(r.out, dir.path(), 1048575);
}

// The children are started from an argument vector: a program path with
// blanks and shell punctuation runs the right executable and runs nothing
// else.
TEST(FileSelfTest, ProgramPathWithBlanksAndShellPunctuation) {
  TempDir dir;
  const std::string folder = dir.file("my tools; $(touch pwned) & 'x' \"y\" |z");
  const std::string work = dir.file("work dir");
  std::filesystem::create_directory(folder);
  std::filesystem::create_directory(work);
  const std::string program = folder + "/vexlor copy";
  std::filesystem::copy_file(VEXLOR_BINARY, program);
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);

  RunOptions o;
  o.cwd = work;
  o.program = program;
  const auto r = runVexlor({"-selftest", "1048575"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  expectOneCycle(r.out, work, 1048575);
  for (const std::string& place : {dir.path(), work, folder}) {
    EXPECT_FALSE(testing::fileExists(place + "/pwned")) << place;
  }
}

}  // namespace
}  // namespace vexlor
