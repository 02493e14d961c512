// Console and clock services: with a scripted Env for the keyboard and the
// clock, and through the built binary for standard input that is not a
// terminal or is closed.
#include <gtest/gtest.h>

#include <errno.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "cli/vexlor.h"
#include "platform/env.h"
#include "stream/run_log.h"
#include "support/collecting_reporter.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

class ScriptedEnv : public Env {
 public:
  int peekKey() override {
    ++polls;
    if (keys.empty()) return 0;
    const int k = keys.front();
    keys.pop_front();
    return k;
  }
  void sleepMillis(std::int32_t ms) override { sleeps.push_back(ms); }
  std::int64_t nowMicros() override { return micros; }
  int runAndWait(const std::vector<std::string>&) override { return -1; }

  std::deque<int> keys;
  std::vector<std::int32_t> sleeps;
  int polls = 0;
  std::int64_t micros = 0;
};

TEST(Console, CurrentTimeIsWholeMillisecondsOfTheClock) {
  ScriptedEnv env;
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {1000000000LL * 1000000 + 999999, 1000000000999LL},
      {0, 0},
      {999, 0},
      {1000, 1},
      {1700000000LL * 1000000 + 1500, 1700000000001LL},
  };
  for (const auto& [micros, millis] : cases) {
    env.micros = micros;
    EXPECT_EQ(getCurrentTime(env), millis) << micros;
  }
}

TEST(Console, WaitForKeyPollsEveryTenMillisecondsUntilAKeyArrives) {
  ScriptedEnv env;
  env.keys = {0, 0, -1, 0, 'y', 'z'};
  EXPECT_EQ(waitForKeyPress(env), 121);
  EXPECT_EQ(env.polls, 5);
  EXPECT_EQ(env.sleeps, (std::vector<std::int32_t>{10, 10, 10, 10}));
  // A key already waiting is returned without a pause.
  EXPECT_EQ(waitForKeyPress(env), 'z');
  EXPECT_EQ(env.sleeps.size(), 4u);
}

TEST(Console, SleepPassesPositiveCountsOnly) {
  ScriptedEnv env;
  doSleep(env, -1);
  doSleep(env, -1500);
  doSleep(env, 0);
  EXPECT_TRUE(env.sleeps.empty());
  doSleep(env, 1500);
  doSleep(env, 10);
  EXPECT_EQ(env.sleeps, (std::vector<std::int32_t>{1500, 10}));
}

// What `tell` tells the engine's reporter: its messages, or with `lines` its
// diagnostic lines, each with its newline.
std::string told(Vexlor& v, const std::function<void()>& tell, bool lines = false) {
  testing::CollectingReporter reporter;
  v.settings.reporter = &reporter;
  tell();
  v.settings.reporter = nullptr;
  if (!lines) return reporter.messages;
  std::string text;
  for (const std::string& line : reporter.lines) text += line + "\n";
  return text;
}

TEST(Console, LogTellsFormattedLinesOnlyWhenVerbose) {
  auto v = std::make_unique<Vexlor>();
  EXPECT_EQ(told(*v, [&] { v->log("version: %lx", 263L); }, true), "");
  v->settings.verbose = 1;
  EXPECT_EQ(told(*v, [&] { v->log("version: %lx", 263L); }, true), "version: 107\n");
  EXPECT_EQ(told(*v, [&] { v->log("[detected PAD3 format]\n"); }, true), "[detected PAD3 format]\n\n");

  // A line beyond the buffer is cut to 4095 characters.
  const std::string longName(6000, 'n');
  const std::string out = told(*v, [&] { v->log("name %s end", longName.c_str()); }, true);
  EXPECT_EQ(out, "name " + std::string(4090, 'n') + "\n");
}

// A message is told whole, however long its names are.
TEST(Console, MessagesAreNeverCut) {
  auto v = std::make_unique<Vexlor>();
  const std::string longName(6000, 'n');
  EXPECT_EQ(told(*v, [&] { say(v->settings, "name %s end\n", longName.c_str()); }), "name " + longName + " end\n");
}

TEST(Console, HexDumpAndOpenFailureMessages) {
  const unsigned char bytes[] = {0x01, 0xAB, 0x00};
  auto v = std::make_unique<Vexlor>();
  const Settings& s = v->settings;
  EXPECT_EQ(told(*v, [&] { hexDump(s, "abc", bytes, 3); }, true), "") << "verbose only";
  v->settings.verbose = 1;
  EXPECT_EQ(told(*v, [&] { hexDump(s, "abc", bytes, 3); }, true), "abc: 01AB00\n");
  EXPECT_EQ(told(*v, [&] { hexDump(s, "abc", bytes, 0); }, true), "abc: \n");
  EXPECT_EQ(told(*v, [&] { hexDump(s, "abc", bytes, -4); }, true), "abc: \n");

  // The system's reason follows the name; with none known the line ends there.
  const struct {
    const char* name;
    const char* role;
    int error;
    const char* line;
  } opens[] = {
      {"x.dat", "input", 0, "error: can't open input file x.dat\n"},
      {"x.dat", "input", EACCES, "error: can't open input file x.dat: Permission denied\n"},
      {"dir/y z", "output", EISDIR, "error: can't open output file dir/y z: Is a directory\n"},
      {"a\tb", "output", ENOENT, "error: can't open output file a\\tb: No such file or directory\n"},
  };
  for (const auto& o : opens) {
    int result = 0;
    EXPECT_EQ(told(*v, [&] { result = v->errorOpenFile(o.name, o.role, o.error); }), o.line);
    EXPECT_EQ(result, 1);
  }
}

// --- standard input that is not a terminal ---------------------------------

using testing::inDir;

// Runs the binary through the shell with the given redirections, such as
// "<&-" to start it with standard input closed.
testing::RunResult runRedirected(const std::string& redirections, std::vector<std::string> args,
                                 testing::RunOptions o) {
  args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" " + redirections, VEXLOR_BINARY});
  o.program = "/bin/sh";
  return testing::runVexlor(args, o);
}

TEST(ClosedStandardStreams, ClosedInputEndsEveryDialogue) {
  testing::TempDir dir;
  const std::vector<std::uint8_t> plain = testing::randomBytes(100000, 5);
  testing::writeFile(dir.file("big.bin"), plain);
  ASSERT_EQ(testing::runVexlor({"-q", "-k", "pp", "big.bin", "big.vlk"}, inDir(dir)).exitCode, 0);

  // The open container must not be taken for the keyboard: without a
  // terminal the phrase is not asked for at all.
  const testing::RunResult r = runRedirected("<&-", {"big.vlk"}, inDir(dir));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("error: no terminal to ask for the pass phrase on; give the phrase with -k or -kf\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("please enter"), std::string::npos) << r.out;
  EXPECT_FALSE(testing::fileExists(dir.file("big")));

  // The help ends at once.
  const testing::RunResult help = runRedirected("<&-", {}, inDir(dir));
  EXPECT_EQ(help.exitCode, 1);
  EXPECT_TRUE(help.out.ends_with("\npress '3' for more information, and any other key to exit.\n")) << help.out;
  EXPECT_EQ(help.out.find("press '4'"), std::string::npos);
}

TEST(ClosedStandardStreams, MessagesNeverReachTheOutputFile) {
  testing::TempDir dir;
  const std::vector<std::uint8_t> plain = testing::randomBytes(100000, 6);
  testing::writeFile(dir.file("big.bin"), plain);
  const testing::RunResult enc =
      runRedirected("<&- >&- 2>&-", {"-e", "-k", "pp", "big.bin", "big.vlk"}, inDir(dir));
  ASSERT_EQ(enc.exitCode, 0);
  const testing::RunResult dec = testing::runVexlor({"-q", "-d", "-k", "pp", "big.vlk", "back.bin"}, inDir(dir));
  EXPECT_EQ(dec.exitCode, 0) << dec.out;
  EXPECT_EQ(testing::readFile(dir.file("back.bin")), plain);
}

}  // namespace
}  // namespace vexlor
