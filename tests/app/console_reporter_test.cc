// The program's Reporter: the exact text of the progress line, and how the
// line and the messages share the console.
#include "app/console_reporter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/env.h"
#include "stream/progress_line.h"

namespace vexlor {
namespace {

// A clock the test sets, and a standard output that is a terminal or not.
class ConsoleEnv : public EnvWrapper {
 public:
  explicit ConsoleEnv(bool terminal) : EnvWrapper(Env::Default()), terminal_(terminal) {}
  std::int64_t nowMicros() override { return nowMs * 1000 + 456; }
  bool isTerminal(int fd) override { return fd == 1 ? terminal_ : EnvWrapper::isTerminal(fd); }

  long long nowMs = 1'700'000'000'123;

 private:
  bool terminal_;
};

struct Report {
  const char* label;
  long long done, total;
  long long elapsedMs;
  const char* line;
  long long percent;
};

const Report kReports[] = {
    {"encrypting ", 50 * 1024, 100 * 1024, 1000,
     "encrypting 050% >XXXXXXXXXXXXXXX---------------< 50 k, 50 k/sec  \r", 50},
    // Up to 10000 bytes the percentage comes from bytes, above from kilobytes.
    {"testing ", 5000, 10000, 1000, "testing 050% >XXXXXXXXXXXXXXX---------------< 4 k, 4 k/sec  \r", 50},
    {"testing ", 9999, 10000, 1000, "testing 099% >XXXXXXXXXXXXXXXXXXXXXXXXXXXXX-< 9 k, 9 k/sec  \r", 99},
    {"testing ", 5000, 10001, 1000, "testing 044% >XXXXXXXXXXXXX-----------------< 4 k, 4 k/sec  \r", 44},
    {"decrypting ", 10 * 1024, 20 * 1024, 1000,
     "decrypting 050% >XXXXXXXXXXXXXXX---------------< 10 k, 10 k/sec  \r", 50},
    // Nothing to do: no division by zero.
    {"hashing ", 0, 0, 0, "hashing 000% >------------------------------< 0 k, 0 k/sec  \r", 0},
    {"encrypting ", 5, 100, 1000, "encrypting 005% >X-----------------------------< 0 k, 0 k/sec  \r", 5},
    {"encrypting ", 1000, 1000, 1000, "encrypting 100% >XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX< 0 k, 0 k/sec  \r", 100},
    // The rate is the kilobytes over the milliseconds elapsed, not over whole
    // seconds: a run of 10 ms, of 14 ms, of 999 ms, of 3 s and of 3.9 s.
    {"encrypting ", 100 * 1024, 200 * 1024, 10,
     "encrypting 050% >XXXXXXXXXXXXXXX---------------< 100 k, 10000 k/sec  \r", 50},
    {"encrypting ", 9765 * 1024, 9765 * 1024, 14,
     "encrypting 100% >XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX< 9765 k, 697500 k/sec  \r", 100},
    {"encrypting ", 100 * 1024, 200 * 1024, 999,
     "encrypting 050% >XXXXXXXXXXXXXXX---------------< 100 k, 100 k/sec  \r", 50},
    {"encrypting ", 100 * 1024, 200 * 1024, 3000,
     "encrypting 050% >XXXXXXXXXXXXXXX---------------< 100 k, 33 k/sec  \r", 50},
    {"decrypting ", 3LL << 30, 3LL << 30, 3900,
     "decrypting 100% >XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX< 3145728 k, 806596 k/sec  \r", 100},
    // Less than a millisecond, or a clock set back, counts as one.
    {"encrypting ", 100 * 1024, 200 * 1024, 0,
     "encrypting 050% >XXXXXXXXXXXXXXX---------------< 100 k, 100000 k/sec  \r", 50},
    {"encrypting ", 100 * 1024, 200 * 1024, -5000,
     "encrypting 050% >XXXXXXXXXXXXXXX---------------< 100 k, 100000 k/sec  \r", 50},
    // More done than expected: the bar stays within its 30 cells.
    {"encrypting ", 300, 100, 1000, "encrypting 300% >XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX< 0 k, 0 k/sec  \r", 300},
    {"encrypting ", 2048 * 1024, 1024 * 1024, 1000,
     "encrypting 200% >XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX< 2048 k, 2048 k/sec  \r", 200},
};

// The text, and the same line drawn by the reporter from its start.
TEST(ProgressLine, Format) {
  ConsoleEnv env(false);
  ScopedEnv scoped(&env);
  for (const Report& r : kReports) {
    SCOPED_TRACE(::testing::Message() << r.done << " of " << r.total);
    long long percent = -1;
    EXPECT_EQ(progressLineText(env, r.label, r.done, r.total, env.nowMs - r.elapsedMs, &percent), r.line);
    EXPECT_EQ(percent, r.percent);

    ConsoleReporter console;
    const long long now = env.nowMs;
    env.nowMs = now - r.elapsedMs;
    console.progressStart(r.label);
    env.nowMs = now;
    ::testing::internal::CaptureStdout();
    console.progress(r.done, r.total);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), r.line);
  }
}

// What the console shows for a sequence of calls.
struct Step {
  enum Kind { start, progress, message, verbose, end } kind;
  long long done = 0, total = 0;
  const char* text = "";
};

std::string shown(bool terminal, const std::vector<Step>& steps) {
  ConsoleEnv env(terminal);
  ScopedEnv scoped(&env);
  ConsoleReporter console;
  ::testing::internal::CaptureStdout();
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::start: console.progressStart("testing "); break;
      case Step::progress: console.progress(s.done, s.total); break;
      case Step::message: console.message(s.text); break;
      case Step::verbose: console.verbose(s.text); break;
      case Step::end: console.progressEnd(); break;
    }
  }
  return ::testing::internal::GetCapturedStdout();
}

const std::string kHalf = "testing 050% >XXXXXXXXXXXXXXX---------------< 0 k, 0 k/sec  \r";
const std::string kFull = "testing 100% >XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX< 0 k, 0 k/sec  \r";
const std::string kNone = "testing 000% >------------------------------< 0 k, 0 k/sec  \r";
// The standing line blanked: its characters but the carriage return.
const std::string kBlank = std::string(kHalf.size() - 1, ' ') + "\r";

TEST(ConsoleReporter, AMessageClearsTheLineThatStandsOnATerminal) {
  const std::vector<Step> error = {{Step::start}, {Step::progress, 50, 100}, {Step::message, 0, 0, "damaged\n"},
                                   {Step::message, 0, 0, "and more\n"}};
  EXPECT_EQ(shown(true, error), kHalf + kBlank + "damaged\nand more\n");
  // In a file or a pipe the line stays as it was written.
  EXPECT_EQ(shown(false, error), kHalf + "damaged\nand more\n");
  // Diagnostic lines go out as they come.
  EXPECT_EQ(shown(true, {{Step::start}, {Step::progress, 50, 100}, {Step::verbose, 0, 0, "block 2"}}),
            kHalf + "block 2\n");
}

TEST(ConsoleReporter, TheEndKeepsTheLastLineOfARunThatDidAnything) {
  EXPECT_EQ(shown(true, {{Step::start}, {Step::progress, 100, 100}, {Step::end}, {Step::message, 0, 0, "done\n"}}),
            kFull + "\ndone\n");
  // Nothing done: no newline, and the summary overwrites the line itself.
  EXPECT_EQ(shown(true, {{Step::start}, {Step::progress, 0, 0}, {Step::end}, {Step::message, 0, 0, "done\n"}}),
            kNone + "done\n");
  // No line drawn, nothing to end.
  EXPECT_EQ(shown(true, {{Step::start}, {Step::end}, {Step::message, 0, 0, "done\n"}}), "done\n");
}

// The self tests' lines are followed as they come through a pipe, and their
// child runs write to the same output: each message, a whole line too, is
// in the pipe as soon as it is told, whatever the stream's buffering.
TEST(ConsoleReporter, SentOnAtOnceEachMessageIsInThePipeWhenTold) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(ends[1], STDOUT_FILENO);
  ConsoleEnv env(false);
  ConsoleReporter console(&env);
  console.sendEachMessageAtOnce();
  std::string arrived;
  for (const char* line : {"test OK, filesize 7\n", "file self test passed\n"}) {
    console.message(line);
    char buffer[256];
    const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
    arrived += n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "<nothing>";
  }
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_EQ(arrived, "test OK, filesize 7\nfile self test passed\n");
}

}  // namespace
}  // namespace vexlor
