// Without a terminal there is no one to ask for the pass phrase: a run that
// needs one ends at once with the message that asks for -k or -kf, whatever
// standard input holds, and no byte of it becomes a phrase.  A script hands
// its phrase over a pipe with -kf -, which keeps it out of the process list.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::runVexlor;
using testing::TempDir;

const char kPlain[] = "quarterly figures\n";
const char kNoTerminal[] = "error: no terminal to ask for the pass phrase on; give the phrase with -k or -kf\n";

testing::RunResult run(const TempDir& dir, const std::vector<std::string>& args,
                       std::optional<std::string> input) {
  testing::RunOptions options;
  options.cwd = dir.path();
  options.env["VEXLOR"] = "keyiter:100";
  options.stdinText = std::move(input);
  return runVexlor(args, options);
}

// Standard input started closed: the program puts /dev/null in its place.
testing::RunResult runWithInputClosed(const TempDir& dir, const std::vector<std::string>& args) {
  testing::RunOptions options;
  options.cwd = dir.path();
  options.env["VEXLOR"] = "keyiter:100";
  options.program = "/bin/sh";
  std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" <&-", VEXLOR_BINARY};
  shell.insert(shell.end(), args.begin(), args.end());
  return runVexlor(shell, options);
}

TEST(NoTerminal, RunThatNeedsAPhraseEndsAtOnceWhateverStandardInputHolds) {
  struct Input {
    const char* what;
    std::optional<std::string> text;  // unset: /dev/null
    bool closed;
  } inputs[] = {
      {"/dev/null", std::nullopt, false},
      {"an empty pipe", "", false},
      {"the phrase and its confirmation", "open sesame\nopen sesame\n", false},
      {"lines ending in CR LF", "open sesame\r\nopen sesame\r\n", false},
      {"lines ending in CR", "pw\rpw\n", false},
      {"a phrase without a newline", "abc", false},
      {"a closed standard input", std::nullopt, true},
  };
  struct Function {
    const char* what;
    std::vector<std::string> args;
    const char* output;  // nullptr: the run writes no file
  } functions[] = {
      {"encryption", {"-e", "f.txt", "new.vlk"}, "new.vlk"},
      {"encryption by the input name alone", {"f.txt"}, "f.txt.vlk"},
      {"decryption", {"-d", "c.vlk", "out.txt"}, "out.txt"},
      {"decryption by the input name alone", {"c.vlk"}, "c"},
      {"inner test", {"-T", "c.vlk"}, nullptr},
  };
  TempDir dir;
  testing::writeText(dir.file("f.txt"), kPlain);
  ASSERT_EQ(run(dir, {"-e", "-k", "open sesame", "f.txt", "c.vlk"}, std::nullopt).exitCode, 0);
  for (const Input& in : inputs) {
    for (const Function& f : functions) {
      SCOPED_TRACE(std::string(f.what) + ", standard input " + in.what);
      const testing::RunResult r = in.closed ? runWithInputClosed(dir, f.args) : run(dir, f.args, in.text);
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_NE(r.out.find(kNoTerminal), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("please enter"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("exiting..."), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << "nothing was begun:\n" << r.out;
      if (f.output != nullptr) {
        EXPECT_FALSE(testing::fileExists(dir.file(f.output)));
      }
    }
  }
}

// The functions that need no phrase run as before.
TEST(NoTerminal, RunsWithoutAPhraseAreNotRefused) {
  TempDir dir;
  testing::writeText(dir.file("f.txt"), kPlain);
  ASSERT_EQ(run(dir, {"-e", "-k", "k", "f.txt", "c.vlk"}, std::nullopt).exitCode, 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-t", "c.vlk"}, std::vector<std::string>{"-c", "f.txt"},
        std::vector<std::string>{"-d", "-k", "k", "c.vlk", "back.txt"}}) {
    SCOPED_TRACE(args[0]);
    const testing::RunResult r = run(dir, args, std::nullopt);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.find("no terminal"), std::string::npos) << r.out;
  }
  EXPECT_EQ(testing::readText(dir.file("back.txt")), kPlain);
}

// Through a pipe the phrase comes with -kf -: its first line, verbatim, for
// every function that needs one.
TEST(PipedPhrase, KfDashTakesTheFirstLineOfThePipe) {
  TempDir dir;
  testing::writeText(dir.file("report.txt"), kPlain);
  const std::string phrase = "Piped, with $ and @ (and 2 digits)!";

  auto r = run(dir, {"-e", "-kf", "-", "report.txt"}, phrase + "\nnot this line\n");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.find(phrase), std::string::npos) << "the phrase must not be echoed:\n" << r.out;

  r = run(dir, {"-d", "-k", phrase, "report.txt.vlk", "argument.txt"}, std::nullopt);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(testing::readText(dir.file("argument.txt")), kPlain);

  r = run(dir, {"-d", "-kf", "-", "report.txt.vlk", "back.txt"}, phrase + "\r\n");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(testing::readText(dir.file("back.txt")), kPlain);

  r = run(dir, {"-T", "-kf", "-", "report.txt.vlk"}, phrase);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("full integrity checked - OK"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vexlor
