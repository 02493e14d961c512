// -selftest: file round trips through child runs of the program, in the
// working directory, with scratch files that stay behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <regex>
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

// The summary that ends a passed run, time aside.
void expectPassedSummary(const std::string& line, long cycles, long first) {
  const std::string head = "file self test passed: " + std::to_string(cycles) + (cycles == 1 ? " cycle" : " cycles") +
                           ", file sizes " + std::to_string(first) + " to 1048575, ";
  EXPECT_TRUE(std::regex_match(line, std::regex(head + "[0-9]+\\.[0-9] s"))) << line;
}

// The line of the only cycle, at `size`, the summary after it, and the
// scratch files it leaves.
void expectOneCycle(const std::string& out, const std::string& dir, long size) {
  long fileSize = -1, phraseLength = -1;
  char hash[33] = {};
  int end = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "test OK, filesize %ld, phraselen %ld, hash %32[0-9A-F]\n%n", &fileSize,
                        &phraseLength, hash, &end),
            3)
      << out;
  const auto after = testing::lines(out.substr(static_cast<std::size_t>(end)));
  ASSERT_EQ(after.size(), 1u) << "one cycle line and the summary: " << out;
  EXPECT_EQ(out.back(), '\n');
  expectPassedSummary(after[0], 1, size);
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

TEST(FileSelfTest, SeveralCyclesEachOnALineThenTheSummary) {
  TempDir dir;
  RunOptions o;
  o.cwd = dir.path();
  const auto r = runVexlor({"-selftest", "1048573"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const auto out = testing::lines(r.out);
  ASSERT_EQ(out.size(), 4u) << r.out;
  for (long k = 0; k < 3; ++k) {
    EXPECT_EQ(out[k].rfind("test OK, filesize " + std::to_string(1048573 + k) + ", phraselen ", 0), 0u) << out[k];
  }
  expectPassedSummary(out[3], 3, 1048573);
}

TEST(FileSelfTest, SizeAboveTheLargestRunsNone) {
  TempDir dir;
  RunOptions o;
  o.cwd = dir.path();
  const auto r = runVexlor({"-selftest", "2000000", "100"}, o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "file self test: no cycle to run, the initial file size 2000000 is above 1048575\n");
  for (const char* name : kScratch) EXPECT_FALSE(testing::fileExists(dir.file(name))) << name;
}

// What atol would read as some number, and a negative size, are refused
// before any file is written or any child started.
TEST(FileSelfTest, ArgumentsThatAreNoNumberOrANegativeSizeAreRefused) {
  const std::string usage = "usage: vexlor -selftest [initial_file_size] [delay_msec]\n";
  const std::string noSize = "error: the initial file size is not a number\n" + usage;
  const std::string noDelay = "error: the delay is not a number of milliseconds\n" + usage;
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"abc"}, noSize},
      {{"many", "100"}, noSize},
      {{"1k"}, noSize},
      {{""}, noSize},
      {{"-"}, noSize},
      {{"-5"}, "error: initial file size -5 is negative\n" + usage},
      {{"1048575", "x"}, noDelay},
      {{"1048575", "250ms"}, noDelay},
      {{"1048575", ""}, noDelay},
  };
  for (const auto& c : cases) {
    TempDir dir;
    RunOptions o;
    o.cwd = dir.path();
    std::vector<std::string> args = {"-selftest"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto r = runVexlor(args, o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, c.out);
    for (const char* name : kScratch) EXPECT_FALSE(testing::fileExists(dir.file(name))) << name;
  }
}

// An empty test file makes a round trip like any other; what an earlier run
// left in the scratch files is replaced, not compared.
TEST(FileSelfTest, EmptyTestFilePassesOverOldScratchFiles) {
  TempDir dir;
  testing::writeText(dir.file("vtest2.tmp"), "old container");
  testing::writeText(dir.file("vtest3.tmp"), "old result");
  RunOptions o = testing::inDir(dir);
  o.timeoutSeconds = 3;  // the cycles would go on to the next sizes
  const auto r = runVexlor({"-selftest", "0"}, o);
  EXPECT_EQ(r.out.rfind("test OK, filesize 0, ", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("mismatch"), std::string::npos) << r.out;
}

// The children are ordinary runs of the program: they read VEXLOR, which the
// parent does not, so a preset count reaches the container they write, and a
// warning about the setting comes from each of them.
TEST(FileSelfTest, ChildRunsReadTheSettingsVariable) {
  TempDir dir;
  RunOptions o;
  o.cwd = dir.path();
  o.env["VEXLOR"] = "keyiter:150";
  auto r = runVexlor({"-selftest", "1048575"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  expectOneCycle(r.out, dir.path(), 1048575);
  const auto container = testing::readFile(dir.file("vtest2.tmp"));
  ASSERT_GE(container.size(), 24u);
  EXPECT_EQ(container[20] << 24 | container[21] << 16 | container[22] << 8 | container[23], 150);

  o.env["VEXLOR"] = "keyiter:7";
  r = runVexlor({"-selftest", "1048575"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string warning = "warning: keyiter:7 is below 100; new containers get 100 key iterations\n";
  EXPECT_EQ(r.out.rfind(warning + warning + "test OK, filesize 1048575, ", 0), 0u) << r.out;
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
