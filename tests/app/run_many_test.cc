// The program's run over many inputs from a parsed command line: the phrase
// of -k for every file, a line for each file in the order of the names, the
// summary, and exit code 1 when any file was not done.  The binary's own
// streams, terminals and signals are tested in tests/batch/many_files_test.cc.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/console_reporter.h"
#include "app/run_many.h"
#include "batch/batch_options.h"
#include "cli/vexlor.h"
#include "platform/env.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::TempDir;

// No terminal to ask on, wherever the suite runs.
class NoTerminalEnv : public EnvWrapper {
 public:
  NoTerminalEnv() : EnvWrapper(Env::Default()) {}
  bool keyboardIsATerminal() override { return false; }
};

// What the parser leaves for `-<function> -k phrase` under keyiter:100.
std::unique_ptr<Vexlor> parsedRun(Function function, const char* phrase) {
  static NoTerminalEnv env;
  auto v = std::make_unique<Vexlor>();
  v->useEnv(&env);
  v->rg()->seed();
  v->settings.algorithm = algorithmVc4;
  v->settings.function = function;
  v->settings.keyIterations = 100;
  if (phrase != nullptr) {
    std::string argument = phrase;
    EXPECT_TRUE(v->takeKeyArgument(argument.data()));
  }
  return v;
}

struct ManyRun {
  int exitCode;
  std::string out;
};

// The output without the summary's bytes and clock: from its "; " on.
std::string withoutTime(const std::string& out) {
  const std::size_t at = out.rfind("; ");
  return at == std::string::npos ? out : out.substr(0, at) + "\n";
}

ManyRun runMany(Function function, const char* phrase, const std::vector<std::string>& names) {
  auto v = parsedRun(function, phrase);
  BatchOptions options;
  options.many = true;
  options.names = names;
  ConsoleReporter console(runEnv(v->settings));
  ::testing::internal::CaptureStdout();
  const int code = runManyFiles(*v, options, console);
  return {code, ::testing::internal::GetCapturedStdout()};
}

TEST(RunMany, EveryNameIsAnInputToldInTheOrderGivenWithTheSummary) {
  TempDir dir;
  const std::vector<std::uint8_t> plain = testing::randomBytes(50000, 4);
  testing::writeFile(dir.file("b"), plain);
  testing::writeFile(dir.file("a"), {});
  const std::string missing = dir.file("missing");
  const ManyRun encrypted = runMany(Function::encrypt, "many phrase", {dir.file("b"), missing, dir.file("a")});
  EXPECT_EQ(encrypted.exitCode, 1);
  EXPECT_EQ(withoutTime(encrypted.out), dir.file("b") + ": done\n" + missing + ": failed: input file " + missing +
                                            " not found\n" + dir.file("a") + ": done\n" +
                                            "3 files: 2 done, 1 failed, 0 skipped\n");

  const ManyRun decrypted = runMany(Function::chosenByScan, "many phrase", {dir.file("b.vlk"), dir.file("a.vlk")});
  EXPECT_EQ(decrypted.exitCode, 1) << "the targets are there";
  EXPECT_NE(decrypted.out.find("exists; -f replaces it"), std::string::npos) << decrypted.out;
  ::unlink(dir.file("b").c_str());
  ::unlink(dir.file("a").c_str());
  const ManyRun again = runMany(Function::chosenByScan, "many phrase", {dir.file("b.vlk"), dir.file("a.vlk")});
  EXPECT_EQ(again.exitCode, 0) << again.out;
  EXPECT_EQ(withoutTime(again.out),
            dir.file("b.vlk") + ": done\n" + dir.file("a.vlk") + ": done\n2 files: 2 done, 0 failed, 0 skipped\n");
  EXPECT_EQ(testing::readFile(dir.file("b")), plain);
}

// The runner is handed only the inputs the plan lets run; wherever the
// others stand among them, alone or in a row, first or last, every input
// is told once, in its place, with its own result, and each file to run is
// the one written.  'x' is a name the plan fails, '.' a file to run.
TEST(RunMany, InputsThePlanKeepsFromTheRunAreToldInTheirPlaceBetweenTheOthers) {
  for (const std::string pattern : {"x....", "....x", ".x.x.", "xx..xx", ".xxx.", "x", "xx.", "..........x..x"}) {
    TempDir dir;
    std::vector<std::string> names;
    std::string want;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      names.push_back(dir.file("f" + std::to_string(i)));
      if (pattern[i] == '.') {
        testing::writeFile(names.back(), testing::randomBytes(100 + 50 * i, static_cast<std::uint32_t>(i)));
        want += names.back() + ": done\n";
      } else {
        want += names.back() + ": failed: input file " + names.back() + " not found\n";
      }
    }
    const ManyRun run = runMany(Function::encrypt, "many phrase", names);
    EXPECT_EQ(run.exitCode, 1) << pattern;
    EXPECT_EQ(run.out.substr(0, want.size()), want) << pattern;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      EXPECT_EQ(::access((names[i] + ".vlk").c_str(), F_OK) == 0, pattern[i] == '.') << pattern << " " << i;
    }
  }
}

TEST(RunMany, WithoutAPhraseAndWithoutATerminalNothingRuns) {
  TempDir dir;
  testing::writeFile(dir.file("a"), {1, 2, 3});
  const ManyRun run = runMany(Function::encrypt, nullptr, {dir.file("a")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "error: no terminal to ask for the pass phrase on; give the phrase with -k or -kf\n");
  const ManyRun digests = runMany(Function::digestMd5, nullptr, {dir.file("a")});
  EXPECT_EQ(digests.exitCode, 0);
  EXPECT_EQ(withoutTime(digests.out), "5289df737df57326fcdd22597afb1fac  " + dir.file("a") +
                                          "\n1 file: 1 done, 0 failed, 0 skipped\n");
}

}  // namespace
}  // namespace vexlor
