// The pass phrase piped on standard input, the way a script hands it over
// without putting it in the process list: every byte is a key of the
// dialogue, a newline is Enter, and the end of the input is Enter too.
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

testing::RunResult run(const TempDir& dir, const std::vector<std::string>& args,
                       std::optional<std::string> input) {
  testing::RunOptions options;
  options.cwd = dir.path();
  options.env["VEXLOR"] = "keyiter:100";
  options.stdinText = std::move(input);
  return runVexlor(args, options);
}

TEST(PipedPhrase, EncryptWithTwoLinesDecryptWithOne) {
  TempDir dir;
  testing::writeText(dir.file("report.txt"), kPlain);
  const std::string phrase = "Piped, with blanks (and 2 digits)!";

  auto r = run(dir, {"-e", "report.txt"}, phrase + "\n" + phrase + "\n");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("please enter encryption key"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(phrase), std::string::npos) << "the phrase must not be echoed:\n" << r.out;
  ASSERT_TRUE(testing::fileExists(dir.file("report.txt.vlk")));

  r = run(dir, {"-d", "report.txt.vlk", "back.txt"}, phrase + "\n");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(testing::readText(dir.file("back.txt")), kPlain);

  r = run(dir, {"-T", "report.txt.vlk"}, phrase + "\n");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("full integrity checked - OK"), std::string::npos) << r.out;
}

// The piped bytes become exactly the phrase that -k would give: no newline
// carried into it, characters the dialogue does not accept dropped, and a
// line cut at 89 characters.  Checked both ways, so neither side can hide a
// mistake of the other.
TEST(PipedPhrase, IsTheSamePhraseAsGivenWithK) {
  struct Case {
    const char* what;
    std::string piped;
    std::string asArgument;
  } cases[] = {
      {"plain phrase", "open sesame", "open sesame"},
      {"punctuation", "a!\"%&/()=?\\+*#,.;:-<>| _[]{}z", "a!\"%&/()=?\\+*#,.;:-<>| _[]{}z"},
      {"rejected characters dropped", "a$b@c~d'e", "abcde"},
      {"cut at 89 characters", std::string(100, 'x'), std::string(89, 'x')},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testing::writeText(dir.file("f.txt"), kPlain);

    auto r = run(dir, {"-e", "f.txt", "piped.vlk"}, c.piped + "\n" + c.piped + "\n");
    ASSERT_EQ(r.exitCode, 0) << c.what << "\n" << r.out;
    r = run(dir, {"-d", "-k", c.asArgument, "piped.vlk", "a.txt"}, std::nullopt);
    EXPECT_EQ(r.exitCode, 0) << c.what << "\n" << r.out;
    EXPECT_EQ(testing::readText(dir.file("a.txt")), kPlain) << c.what;

    r = run(dir, {"-e", "-k", c.asArgument, "f.txt", "argument.vlk"}, std::nullopt);
    ASSERT_EQ(r.exitCode, 0) << c.what << "\n" << r.out;
    r = run(dir, {"-d", "argument.vlk", "b.txt"}, c.piped + "\n");
    EXPECT_EQ(r.exitCode, 0) << c.what << "\n" << r.out;
    EXPECT_EQ(testing::readText(dir.file("b.txt")), kPlain) << c.what;
  }
}

TEST(PipedPhrase, MismatchThenEmptyLineGivesUp) {
  TempDir dir;
  testing::writeText(dir.file("f.txt"), kPlain);
  const auto r = run(dir, {"-e", "f.txt"}, "first try\nfirst trx\n\n");
  EXPECT_EQ(r.exitCode, 1) << r.out;
  const std::size_t mismatch = r.out.find("mismatch - try again, or enter an empty key to exit.");
  ASSERT_NE(mismatch, std::string::npos) << r.out;
  // The whole dialogue starts again before the empty line ends it.
  EXPECT_NE(r.out.find("please enter encryption key", mismatch), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("exiting...", mismatch), std::string::npos) << r.out;
  EXPECT_FALSE(testing::fileExists(dir.file("f.txt.vlk")));
}

// An input that ends before the dialogue is done must end the run, not hang
// it or take an empty or half-typed phrase as the key.
TEST(PipedPhrase, InputThatEndsEarlyGivesUp) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::optional<std::string> input;
    const char* output;
  } cases[] = {
      {"encrypt, no input", {"-e", "f.txt"}, std::nullopt, "f.txt.vlk"},
      {"encrypt, empty input", {"-e", "f.txt"}, "", "f.txt.vlk"},
      {"encrypt, no confirmation", {"-e", "f.txt"}, "only once\n", "f.txt.vlk"},
      {"encrypt, confirmation without newline", {"-e", "f.txt"}, "twice\ntwi", "f.txt.vlk"},
      {"decrypt, no input", {"-d", "c.vlk", "out.txt"}, std::nullopt, "out.txt"},
      {"inner test, no input", {"-T", "c.vlk"}, std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testing::writeText(dir.file("f.txt"), kPlain);
    ASSERT_EQ(run(dir, {"-e", "-k", "k", "f.txt", "c.vlk"}, std::nullopt).exitCode, 0);
    const auto r = run(dir, c.args, c.input);
    EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find("exiting..."), std::string::npos) << c.what << "\n" << r.out;
    if (c.output != nullptr) {
      EXPECT_FALSE(testing::fileExists(dir.file(c.output))) << c.what;
    }
  }
}

// Started with standard input closed, the first file the program opens would
// get descriptor 0 and its bytes would be read as key presses; a container
// larger than one stdio buffer, open while the phrase is asked for, shows it.
TEST(PipedPhrase, ClosedInputGivesUp) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* output;
  } cases[] = {
      {"encrypt", {"-e", "big.bin", "new.vlk"}, "new.vlk"},
      {"decrypt", {"-d", "big.vlk", "out.bin"}, "out.bin"},
      {"inner test", {"-T", "big.vlk"}, nullptr},
  };
  TempDir dir;
  testing::writeFile(dir.file("big.bin"), testing::randomBytes(100000, 7));
  ASSERT_EQ(run(dir, {"-e", "-k", "k", "big.bin", "big.vlk"}, std::nullopt).exitCode, 0);
  for (const Case& c : cases) {
    testing::RunOptions options;
    options.cwd = dir.path();
    options.env["VEXLOR"] = "keyiter:100";
    options.program = "/bin/sh";
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" <&-", VEXLOR_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = runVexlor(args, options);
    EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find("exiting..."), std::string::npos) << c.what << "\n" << r.out;
    if (c.output != nullptr) {
      EXPECT_FALSE(testing::fileExists(dir.file(c.output))) << c.what;
    }
  }
}

// Lines written on systems that end them in CR LF: the pair is one Enter, so
// the confirmation is not taken as an empty line.
TEST(PipedPhrase, CarriageReturnLineFeedIsOneEnter) {
  TempDir dir;
  testing::writeText(dir.file("f.txt"), kPlain);
  auto r = run(dir, {"-e", "f.txt", "c.vlk"}, "crlf phrase\r\ncrlf phrase\r\n");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  r = run(dir, {"-d", "c.vlk", "out.txt"}, "crlf phrase\r\n");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(testing::readText(dir.file("out.txt")), kPlain);
  // A lone carriage return still ends a line.
  r = run(dir, {"-T", "c.vlk"}, "crlf phrase\r");
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

// A phrase without a final newline is complete at the end of the input.
TEST(PipedPhrase, EndOfInputEndsTheLastLine) {
  TempDir dir;
  testing::writeText(dir.file("f.txt"), kPlain);
  ASSERT_EQ(run(dir, {"-e", "-k", "no newline", "f.txt", "c.vlk"}, std::nullopt).exitCode, 0);
  const auto r = run(dir, {"-d", "c.vlk", "out.txt"}, "no newline");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(testing::readText(dir.file("out.txt")), kPlain);
}

}  // namespace
}  // namespace vexlor
