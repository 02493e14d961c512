// The question before an existing target is replaced: asked on the terminal
// and answered there, refused without one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/pty_session.h"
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

  // The run on a terminal, answering the question with `key`; the exit code
  // and the screen.
  std::pair<int, std::string> answered(const std::vector<std::string>& args, const std::string& key) {
    testing::PtySession s(args, "", {{"VEXLOR", "keyiter:100"}});
    if (!s.waitFor("[y]es, [n]o:")) return {-2, s.screen()};
    s.type(key);
    const int code = s.wait();
    return {code, s.screen()};
  }
  std::pair<int, std::string> encryptAnswering(const std::string& key) {
    return answered({"-e", "-k", "pw", dir.file("plain.txt"), dir.file("target")}, key);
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
  const auto [code, screen] = encryptAnswering("y");
  EXPECT_EQ(code, 0) << screen;
  EXPECT_EQ(screen.rfind(prompt() + "y\n", 0), 0u) << screen;
  EXPECT_TRUE(targetIsANewContainer());

  // The decrypting direction asks the same way.
  writeText(dir.file("back.txt"), kOldTarget);
  const auto [d, dScreen] = answered({"-d", "-k", "pw", dir.file("target"), dir.file("back.txt")}, "y");
  EXPECT_EQ(d, 0) << dScreen;
  EXPECT_EQ(dScreen.rfind("replace " + dir.file("back.txt") + "? [y]es, [n]o:y\n", 0), 0u) << dScreen;
  EXPECT_EQ(readText(dir.file("back.txt")), "the new plain text\n");
}

// Anything but a lower-case y declines: the run ends with 1 at once, and the
// target keeps its content.
TEST_F(Overwrite, EveryOtherAnswerDeclines) {
  struct Case {
    const char* name;
    std::string key;
    std::string echoed;
  } cases[] = {
      {"n", "n", "n"},
      {"upper-case Y", "Y", "Y"},
      {"a blank", " ", " "},
      {"Enter", "\r", "\n"},
  };
  for (const Case& c : cases) {
    const auto [code, screen] = encryptAnswering(c.key);
    EXPECT_EQ(code, 1) << c.name << ": " << screen;
    EXPECT_EQ(screen, prompt() + c.echoed + "\n") << c.name;
    EXPECT_TRUE(readFile(dir.file("target")) == oldTarget) << c.name;
  }
}

// Without a terminal no one can answer, and a byte of a piped input is no
// answer: the run ends naming the target and the option that replaces it.
TEST_F(Overwrite, WithoutATerminalTheRunEndsAndSaysHowToReplace) {
  for (const std::optional<std::string>& input : {std::optional<std::string>("y\n"), std::optional<std::string>()}) {
    const auto r = encryptOver({"-e"}, input);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(r.out, "error: " + dir.file("target") + " exists; -f replaces it\n");
    EXPECT_TRUE(readFile(dir.file("target")) == oldTarget);
  }
}

// A target the user cannot read is still there to be lost (only a user
// without root's rights sees the difference).  A FIFO must not be opened to
// find out: that would wait for a writer.
TEST_F(Overwrite, TargetThatCannotBeReadIsStillAskedFor) {
  ASSERT_EQ(chmod(dir.file("target").c_str(), 0200), 0);
  auto [code, screen] = encryptAnswering("n");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(screen, prompt() + "n\n");
  ASSERT_EQ(chmod(dir.file("target").c_str(), 0600), 0);
  EXPECT_TRUE(readFile(dir.file("target")) == oldTarget);

  ASSERT_EQ(std::remove(dir.file("target").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("target").c_str(), 0600), 0);
  std::tie(code, screen) = encryptAnswering("n");
  EXPECT_EQ(code, 1) << "killed after the timeout: " << (code == -1);
  EXPECT_EQ(screen, prompt() + "n\n");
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
