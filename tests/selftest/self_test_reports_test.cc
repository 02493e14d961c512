// The self tests tell, the program prints: run in this process with
// descriptors 1 and 2 on a file, which stays empty (the child runs of the
// file test included), they tell a reporter the very lines the program
// prints for them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/env.h"
#include "selftest/self_test.h"
#include "support/standard_streams.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

using testing::MessageByMessage;
using testing::TempDir;

const std::string kUsage = "usage: vexlor -selftest [initial_file_size] [delay_msec]\n";
const std::string kTime = "[0-9]+\\.[0-9] s\n";

// The scratch files are the working folder's: each case runs in a fresh one.
class InFolder {
 public:
  explicit InFolder(const std::string& path) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~InFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// The child runs as a case wants them, a standard output that is a terminal
// or not, and a clock that races, so that each key derivation of the memory
// test calibrates in a few iterations instead of 50 ms.
class SelfTestEnv : public EnvWrapper {
 public:
  enum class Children { real, none, wrongOutput };
  SelfTestEnv() : EnvWrapper(Env::Default()) {}

  Children children = Children::real;
  bool refuseScratch = false;
  bool terminal = false;
  bool racingClock = false;

  int runAndWait(const std::vector<std::string>& argv) override {
    if (children == Children::real) return EnvWrapper::runAndWait(argv);
    if (children == Children::wrongOutput && argv[1] == "-d") testing::writeText(argv.back(), "not the plain text");
    return 0;
  }
  std::unique_ptr<WritableFile> createExclusive(const std::string& path, unsigned mode) override {
    return refuseScratch ? nullptr : EnvWrapper::createExclusive(path, mode);
  }
  bool isTerminal(int fd) override { return fd == STDOUT_FILENO ? terminal : EnvWrapper::isTerminal(fd); }
  std::int64_t nowMicros() override {
    if (!racingClock) return EnvWrapper::nowMicros();
    return start_ + 100000 * ++calls_;
  }

 private:
  std::int64_t start_ = Env::Default()->nowMicros();
  std::atomic<std::int64_t> calls_{0};
};

struct Told {
  std::string printed;  // what reached the standard streams
  MessageByMessage heard;
  int exitCode = -1;
};

Told fileSelfTest(std::vector<std::string> arguments, SelfTestEnv& env, const TempDir& dir) {
  arguments.insert(arguments.begin(), {VEXLOR_BINARY, "-selftest"});
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  InFolder here(dir.path());
  Told t;
  t.printed = testing::writtenToStandardStreams(
      [&] { t.exitCode = runFileSelfTest(static_cast<int>(arguments.size()), argv.data(), env, t.heard); });
  return t;
}

void expectWholeLines(const MessageByMessage& heard) {
  for (const std::string& m : heard.each) EXPECT_TRUE(m.ends_with('\n')) << "not a whole line: " << m;
}

TEST(SelfTestReports, RefusedArgumentsAreToldNotPrinted) {
  struct Case {
    std::vector<std::string> arguments;
    std::string told;
    int exitCode;
  };
  const Case cases[] = {
      {{"abc"}, "error: the initial file size is not a number\n" + kUsage, 1},
      {{"-5"}, "error: initial file size -5 is negative\n" + kUsage, 1},
      {{"1048575", "soon"}, "error: the delay is not a number of milliseconds\n" + kUsage, 1},
      {{"1048576"}, "file self test: no cycle to run, the initial file size 1048576 is above 1048575\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    TempDir dir;
    SelfTestEnv env;
    env.children = SelfTestEnv::Children::none;
    const Told t = fileSelfTest(c.arguments, env, dir);
    EXPECT_EQ(t.printed, "");
    EXPECT_EQ(t.heard.messages, c.told);
    EXPECT_EQ(t.exitCode, c.exitCode);
  }
}

// Each failure of a cycle is told, then the failed run's two lines.
TEST(SelfTestReports, AFailedCycleIsToldNotPrinted) {
  struct Case {
    const char* what;
    SelfTestEnv::Children children;
    bool refuseScratch;
    bool plantLink;
    std::string failure;  // a pattern
  };
  const Case cases[] = {
      {"a link at a scratch name", SelfTestEnv::Children::none, false, true,
       "\nerror: vtest2\\.tmp is a symbolic link, not a file of this test; not touched\n"},
      {"no scratch file", SelfTestEnv::Children::none, true, false, "\nunable to open file\n"},
      {"no decrypted file", SelfTestEnv::Children::none, false, false, "\nunable to open file \\(2\\)\n"},
      {"a wrong decrypted file", SelfTestEnv::Children::wrongOutput, false, false,
       "\ndigest mismatch,\nfilesize 1048575, passphrase \"[A-Za-z0-9_]{5,204}\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.plantLink) {
      ASSERT_EQ(::symlink("elsewhere", dir.file("vtest2.tmp").c_str()), 0);
    }
    SelfTestEnv env;
    env.children = c.children;
    env.refuseScratch = c.refuseScratch;
    const Told t = fileSelfTest({"1048575"}, env, dir);
    EXPECT_EQ(t.printed, "");
    const std::regex expected(c.failure + "\ntest failed\nfile self test failed at file size 1048575 after 0 passed cycles, " +
                              kTime);
    EXPECT_TRUE(std::regex_match(t.heard.messages, expected)) << t.heard.messages;
    EXPECT_EQ(t.exitCode, 1);
    expectWholeLines(t.heard);
  }
}

// The child runs share the standard streams too: a passing cycle leaves
// them empty as well.
TEST(SelfTestReports, APassingCycleThroughTheProgramIsToldNotPrinted) {
  TempDir dir;
  SelfTestEnv env;
  const Told t = fileSelfTest({"1048575"}, env, dir);
  EXPECT_EQ(t.printed, "");
  const std::regex expected("test OK, filesize 1048575, phraselen [0-9]+, hash [0-9A-F]{32}\n"
                            "file self test passed: 1 cycle, file sizes 1048575 to 1048575, " +
                            kTime);
  EXPECT_TRUE(std::regex_match(t.heard.messages, expected)) << t.heard.messages;
  EXPECT_EQ(t.exitCode, 0);
  EXPECT_EQ(t.heard.each.size(), 2u) << "one message per line";
  expectWholeLines(t.heard);
}

// In a file or a pipe a line every hundred cycles; on a terminal one counter
// redrawn for each, ended before the summary.
TEST(SelfTestReports, TheMemoryTestIsToldNotPrinted) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "file");
    SelfTestEnv env;
    env.racingClock = true;
    env.terminal = terminal;
    MessageByMessage heard;
    int exitCode = -1;
    const std::string printed = testing::writtenToStandardStreams([&] { exitCode = runMemoryTest(env, heard); });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(exitCode, 0);
    std::string counter;
    for (int cycle = terminal ? 1 : 100; cycle <= 1000; cycle += terminal ? 1 : 100) {
      counter += "test " + std::to_string(cycle) + " output matches." + (terminal ? "\r" : "\n");
    }
    ASSERT_GE(heard.messages.size(), counter.size());
    EXPECT_EQ(heard.messages.substr(0, counter.size()), counter);
    const std::regex summary(std::string(terminal ? "\n" : "") + "memory self test passed: 1000 cycles, " + kTime);
    EXPECT_TRUE(std::regex_match(heard.messages.substr(counter.size()), summary)) << heard.messages.substr(counter.size());
    EXPECT_EQ(heard.each.size(), terminal ? 1001u : 11u) << "one message per counter line";
  }
}

}  // namespace
}  // namespace vexlor
