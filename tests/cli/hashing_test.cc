// The digest functions as a user meets them: the program's digests of real
// files agree with the system's own tools, and the report says nothing else.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

using testing::runVexlor;
using testing::TempDir;

// The digest that `tool` (md5sum, sha1sum) prints for the file, in upper
// case; empty when the tool is not installed.
std::string referenceDigest(const std::string& tool, const std::string& path) {
  testing::RunOptions o;
  o.program = "/usr/bin/env";
  const auto r = runVexlor({tool, path}, o);
  if (r.exitCode != 0) return "";
  std::string hex = r.out.substr(0, r.out.find(' '));
  std::transform(hex.begin(), hex.end(), hex.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return hex;
}

class Hashing : public ::testing::Test {
 protected:
  // A digest run; standard input is closed, so a question would decline.
  testing::RunResult hash(const std::vector<std::string>& args) { return runVexlor(args); }

  // The three reports for a file, checked against the system's tools.
  void expectReportsMatchTools(const std::string& path) {
    const std::string md5 = referenceDigest("md5sum", path);
    const std::string sha1 = referenceDigest("sha1sum", path);
    if (md5.size() != 32 || sha1.size() != 40) GTEST_SKIP() << "md5sum or sha1sum not available";
    struct Case {
      std::vector<std::string> options;
      std::string report;
    } cases[] = {
        {{"-c"}, md5 + "\n"},
        {{"-cs"}, sha1 + "\n"},
        {{"-C"}, md5 + sha1 + "\n"},
        {{"-q", "-C"}, md5 + sha1 + "\n"},
        // A later digest option replaces an earlier one; after a test, -e
        // brings back the digest chosen before it.
        {{"-C", "-d", "-c"}, md5 + "\n"},
        {{"-cs", "-T", "-t", "-e"}, sha1 + "\n"},
    };
    for (const Case& c : cases) {
      std::vector<std::string> args = c.options;
      args.push_back(path);
      const auto r = hash(args);
      EXPECT_EQ(r.exitCode, 0) << c.options.back() << " " << path;
      EXPECT_EQ(r.out, c.report) << c.options.back() << " " << path;
    }
  }

  TempDir dir;
};

// Sizes around one block of 30004 bytes and across several.
TEST_F(Hashing, DigestsEqualThoseOfTheSystemTools) {
  for (std::size_t size : {1u, 30003u, 30004u, 30005u, 100000u}) {
    const std::string path = dir.file("data" + std::to_string(size));
    testing::writeFile(path, testing::randomBytes(size, static_cast<std::uint32_t>(size)));
    expectReportsMatchTools(path);
  }
}

TEST_F(Hashing, KnownDigestsOfAbc) {
  testing::writeText(dir.file("abc"), "abc");
  EXPECT_EQ(hash({"-c", dir.file("abc")}).out, "900150983CD24FB0D6963F7D28E17F72\n");
  EXPECT_EQ(hash({"-cs", dir.file("abc")}).out, "A9993E364706816ABA3E25717850C26C9CD0D89D\n");
  EXPECT_EQ(hash({"-C", dir.file("abc")}).out,
            "900150983CD24FB0D6963F7D28E17F72A9993E364706816ABA3E25717850C26C9CD0D89D\n");
}

// A container is just bytes here: no phrase is asked for, nothing decrypted.
TEST_F(Hashing, ContainerIsHashedAsItsStoredBytes) {
  expectReportsMatchTools(testing::dataPath("interop/five-bytes.vlk"));
}

// The digests of no bytes (RFC 1321, FIPS 180).
TEST_F(Hashing, EmptyFileHasTheDigestsOfNoBytes) {
  const std::string path = dir.file("empty");
  testing::writeText(path, "");
  const std::string md5 = "D41D8CD98F00B204E9800998ECF8427E";
  const std::string sha1 = "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709";
  const struct {
    const char* option;
    std::string line;
  } cases[] = {{"-c", md5}, {"-cs", sha1}, {"-C", md5 + sha1}};
  for (const auto& c : cases) {
    const auto r = hash({c.option, path});
    EXPECT_EQ(r.exitCode, 0) << c.option;
    EXPECT_EQ(r.out, c.line + "\n") << c.option;
  }
}

// -t followed by -e hashes without a digest selection: the MD5 in groups of
// four digits, two blanks after every second group, after the progress line.
TEST_F(Hashing, GroupedReportOfTestThenEncrypt) {
  const std::string path = dir.file("abc");
  testing::writeText(path, "abc");
  const auto r = hash({"-t", "-e", path});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "hashing 100% >XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX< 0 k, 0 k/sec  \r\n" +
                std::string(78, ' ') + "\nMD5  hash over " + path + ":   (3 bytes)\n\n" +
                "     9001 5098  3CD2 4FB0  D696 3F7D  28E1 7F72  \n");

  const std::string big = dir.file("big");
  testing::writeFile(big, testing::randomBytes(70000, 9));
  const std::string md5 = referenceDigest("md5sum", big);
  if (md5.size() != 32) GTEST_SKIP() << "md5sum not available";
  const auto r2 = hash({"-t", "-e", big});
  EXPECT_EQ(r2.exitCode, 0);
  const std::string head = "\nMD5  hash over " + big + ":   (70000 bytes)\n\n";
  const std::size_t at = r2.out.find(head);
  ASSERT_NE(at, std::string::npos) << r2.out;
  std::string digits = r2.out.substr(at + head.size());
  ASSERT_EQ(digits.size(), 5 + 32 + 8 + 4 + 1u) << "five blanks, 32 digits, 12 blanks, newline";
  digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
  EXPECT_EQ(digits, md5 + "\n");
}

// The reports a digest run gives with the settings `vexlorSetting` (empty:
// none), for the file at `path` or, with `fromPipe`, for its bytes on
// standard input.
testing::RunResult hashWith(const std::vector<std::string>& options, const std::string& path,
                            const std::string& vexlorSetting, bool fromPipe) {
  testing::RunOptions o;
  if (!vexlorSetting.empty()) o.env["VEXLOR"] = vexlorSetting;
  std::vector<std::string> args = options;
  if (fromPipe) {
    o.stdinText = testing::readText(path);
    args.push_back("-");
  } else {
    args.push_back(path);
  }
  return runVexlor(args, o);
}

// What the grouped report says from its digest on; the progress line before
// it shows a rate that depends on the moment.
std::string reportTail(const std::string& out) {
  const std::size_t at = out.find("MD5  hash over");
  return at == std::string::npos ? out : out.substr(at);
}

// The digests read ahead on one thread and hash on another where a second
// CPU is free: sizes around a chunk, a hand-over of several chunks, and
// past the few of them in flight at once, from files and from a pipe, must
// report exactly what the one-thread loop reports.
TEST_F(Hashing, OneThreadAndTheDefaultReportTheSame) {
  constexpr std::size_t kChunk = 30004;
  const std::size_t sizes[] = {0, 1, kChunk, 8 * kChunk, 8 * kChunk + 1, 33 * kChunk + 5};
  const std::vector<std::vector<std::string>> functions = {{"-c"}, {"-cs"}, {"-C"}, {"-t", "-e"}};
  for (std::size_t size : sizes) {
    const std::string path = dir.file("data" + std::to_string(size));
    testing::writeFile(path, testing::randomBytes(size, static_cast<std::uint32_t>(size + 7)));
    const std::string md5 = referenceDigest("md5sum", path);
    const std::string sha1 = referenceDigest("sha1sum", path);
    for (const auto& options : functions) {
      for (bool fromPipe : {false, true}) {
        SCOPED_TRACE(options.front() + " " + std::to_string(size) + (fromPipe ? " from a pipe" : ""));
        const auto one = hashWith(options, path, "threads:1", fromPipe);
        EXPECT_EQ(one.exitCode, 0) << one.out;
        for (const char* setting : {"", "threads:2"}) {
          const auto other = hashWith(options, path, setting, fromPipe);
          EXPECT_EQ(other.exitCode, 0) << setting << "\n" << other.out;
          EXPECT_EQ(reportTail(other.out), reportTail(one.out)) << setting;
        }
        if (options.front() == "-C" && md5.size() == 32 && sha1.size() == 40) {
          EXPECT_EQ(one.out, md5 + sha1 + "\n");
        }
      }
    }
  }
}

// Files whose size is not what a read gives: the system's own files that
// report a size of 0 and have content, or report a page and hold a line, and
// one that cannot be read at all.  Whatever the thread count, the run fails
// with the same text.
TEST_F(Hashing, InputThatDoesNotMatchItsSizeOrCannotBeReadFailsAlike) {
  const struct {
    const char* path;
    const char* message;  // in the output
  } cases[] = {
      {"/proc/self/mem", "error: can't read the input file /proc/self/mem: Input/output error\n"},
      // Gets longer while it is read.
      {"/proc/self/status", "error: input file /proc/self/status grew while it was read\n"},
      {"/sys/kernel/mm/transparent_hugepage/enabled",
       "error: input file incomplete, size may have changed unexpectedly\n"},
  };
  for (const auto& c : cases) {
    struct stat st;
    if (stat(c.path, &st) != 0) continue;  // not every system has it
    for (const char* option : {"-c", "-cs", "-C"}) {
      SCOPED_TRACE(std::string(option) + " " + c.path);
      const auto one = hashWith({option}, c.path, "threads:1", false);
      EXPECT_EQ(one.exitCode, 1) << one.out;
      EXPECT_NE(one.out.find(c.message), std::string::npos) << one.out;
      for (const char* setting : {"", "threads:2"}) {
        const auto other = hashWith({option}, c.path, setting, false);
        EXPECT_EQ(other.exitCode, 1) << other.out;
        EXPECT_EQ(other.out, one.out) << setting;
      }
    }
  }
}

}  // namespace
}  // namespace vexlor
