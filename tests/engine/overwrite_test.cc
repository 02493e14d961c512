// The question before an existing target is replaced, answered through
// standard input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::readFile;
using testing::readText;
using testing::runVexlor;
using testing::TempDir;
using testing::writeText;

const char kOldTarget[] = "precious old content\n";

// The target is an older container: encrypting onto it is an ordinary
// replacement, which the question guards.
class Overwrite : public ::testing::Test {
 protected:
  void SetUp() override {
    writeText(dir.file("plain.txt"), "the new plain text\n");
    writeText(dir.file("old.txt"), kOldTarget);
    testing::RunOptions o;
    o.env["VEXLOR"] = "keyiter:100";
    ASSERT_EQ(runVexlor({"-e", "-k", "pw", dir.file("old.txt"), dir.file("target")}, o).exitCode, 0);
    oldTarget = readFile(dir.file("target"));
  }

  testing::RunResult encryptOver(const std::vector<std::string>& options, std::optional<std::string> answer) {
    testing::RunOptions o;
    o.env["VEXLOR"] = "keyiter:100";
    o.stdinText = answer;
    std::vector<std::string> args = options;
    for (const char* a : {"-k", "pw"}) args.push_back(a);
    args.push_back(dir.file("plain.txt"));
    args.push_back(dir.file("target"));
    return runVexlor(args, o);
  }

  std::string prompt() const { return "replace " + dir.file("target") + "? [y]es, [n]o:"; }

  bool targetIsANewContainer() const {
    const auto bytes = readFile(dir.file("target"));
    return bytes != oldTarget && bytes.size() > 8 && std::string(bytes.begin(), bytes.begin() + 8) == "VEXLOR/1";
  }

  TempDir dir;
  std::vector<std::uint8_t> oldTarget;
};

TEST_F(Overwrite, ForceReplacesWithoutAQuestion) {
  const auto r = encryptOver({"-e", "-f"}, std::nullopt);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.find("replace"), std::string::npos) << r.out;
  EXPECT_TRUE(targetIsANewContainer());
}

TEST_F(Overwrite, LowerCaseYReplaces) {
  const auto r = encryptOver({"-e"}, "y");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.rfind(prompt() + "y\n", 0), 0u) << r.out;
  EXPECT_TRUE(targetIsANewContainer());

  // The decrypting direction asks the same way.
  const std::string container = dir.file("target");
  writeText(dir.file("back.txt"), kOldTarget);
  testing::RunOptions o;
  o.stdinText = "y";
  const auto d = runVexlor({"-d", "-k", "pw", container, dir.file("back.txt")}, o);
  EXPECT_EQ(d.exitCode, 0) << d.out;
  EXPECT_EQ(d.out.rfind("replace " + dir.file("back.txt") + "? [y]es, [n]o:y\n", 0), 0u) << d.out;
  EXPECT_EQ(readText(dir.file("back.txt")), "the new plain text\n");
}

// Anything but a lower-case y declines: the run ends with 1 at once, and the
// target keeps its content.
TEST_F(Overwrite, EveryOtherAnswerDeclines) {
  struct Case {
    const char* name;
    std::optional<std::string> input;
    std::string echoed;
  } cases[] = {
      {"n", "n", "n"},
      {"upper-case Y", "Y", "Y"},
      {"yes after a blank", " y", " "},
      {"empty input", "", "\r"},
      {"closed input", std::nullopt, "\r"},
  };
  for (const Case& c : cases) {
    const auto r = encryptOver({"-e"}, c.input);
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(r.out, prompt() + c.echoed + "\n") << c.name;
    EXPECT_TRUE(readFile(dir.file("target")) == oldTarget) << c.name;
  }
}

// A target the user cannot read is still there to be lost (only a user
// without root's rights sees the difference).  A FIFO must not be opened to
// find out: that would wait for a writer.
TEST_F(Overwrite, TargetThatCannotBeReadIsStillAskedFor) {
  ASSERT_EQ(chmod(dir.file("target").c_str(), 0200), 0);
  auto r = encryptOver({"-e"}, "n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, prompt() + "n\n");
  ASSERT_EQ(chmod(dir.file("target").c_str(), 0600), 0);
  EXPECT_TRUE(readFile(dir.file("target")) == oldTarget);

  ASSERT_EQ(std::remove(dir.file("target").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("target").c_str(), 0600), 0);
  testing::RunOptions o;
  o.env["VEXLOR"] = "keyiter:100";
  o.stdinText = "n";
  o.timeoutSeconds = 20;
  r = runVexlor({"-e", "-k", "pw", dir.file("plain.txt"), dir.file("target")}, o);
  EXPECT_EQ(r.exitCode, 1) << "killed after the timeout: " << (r.exitCode == -1);
  EXPECT_EQ(r.out, prompt() + "n\n");
}

TEST_F(Overwrite, AbsentTargetIsWrittenWithoutAQuestion) {
  ASSERT_EQ(std::remove(dir.file("target").c_str()), 0);
  const auto r = encryptOver({"-e"}, "n");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.find("replace"), std::string::npos) << r.out;
  EXPECT_TRUE(targetIsANewContainer());
}

}  // namespace
}  // namespace vexlor
