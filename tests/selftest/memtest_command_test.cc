// -memtest: 1000 in-memory round trips.  Each cycle calibrates its key
// derivation for 50 ms and repeats that count to decrypt, so one run takes
// well over a minute; the terminal and the pipe are separate cases so that
// ctest can run them side by side.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

const std::regex kSummary("memory self test passed: 1000 cycles, [0-9]+\\.[0-9] s\n");

// The run with standard output on a pipe, read as it arrives.
struct PipedRun {
  std::string firstRead;      // the first bytes that came through the pipe
  bool runningAfterFirstRead = false;
  std::string out;
  int exitCode = -1;
};

PipedRun runPiped(const std::vector<std::string>& args, const std::string& cwd, const std::string& settings,
                  int timeoutSeconds) {
  PipedRun run;
  int out[2];
  if (pipe(out) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    testing::execInChild(VEXLOR_BINARY, args, cwd, true, {{"VEXLOR", settings}});
  }
  close(out[1]);
  const long long deadline = testing::monotonicMillis() + timeoutSeconds * 1000LL;
  bool killed = false;
  for (;;) {
    const long long left = deadline - testing::monotonicMillis();
    if (left <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    struct pollfd pfd = {out[0], POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
    char buf[65536];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    if (run.out.empty()) {
      run.firstRead.assign(buf, static_cast<std::size_t>(n));
      run.runningAfterFirstRead = waitpid(pid, nullptr, WNOHANG) == 0;
    }
    run.out.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!killed && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

// Redirected, a redrawn counter would be one line of 1000 carriage returns
// that nobody sees until the end: every hundredth cycle gets a line, sent at
// once.  The settings variable is not read; a keyword that would warn or
// print diagnostics changes nothing.
TEST(MemoryTestCommand, OnAPipeALinePerHundredCyclesAsTheyPass) {
  testing::TempDir dir;
  const PipedRun r = runPiped({"-memtest"}, dir.path(), "keyiter:abc,verbose", 280);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.firstRead, "test 100 output matches.\n");
  EXPECT_TRUE(r.runningAfterFirstRead) << "the first line came only at the end";
  std::string expected;
  for (int cycle = 100; cycle <= 1000; cycle += 100) expected += "test " + std::to_string(cycle) + " output matches.\n";
  ASSERT_EQ(r.out.substr(0, expected.size()), expected) << r.out;
  EXPECT_TRUE(std::regex_match(r.out.substr(expected.size()), kSummary)) << r.out;
}

// On a terminal one counter line is redrawn for each cycle; the run ends
// that line before its summary, so the shell prompt gets a line of its own.
TEST(MemoryTestCommand, OnATerminalOneRedrawnLineThenTheSummary) {
  testing::TempDir dir;
  testing::PtySession s({"-memtest"}, dir.path());
  ASSERT_EQ(s.wait(280000), 0) << s.output().substr(s.output().size() > 300 ? s.output().size() - 300 : 0);
  std::string counter;
  for (int cycle = 1; cycle <= 1000; ++cycle) counter += "test " + std::to_string(cycle) + " output matches.\r";
  const std::string screen = s.screen();
  ASSERT_EQ(screen.substr(0, counter.size()), counter) << screen.substr(0, 300);
  const std::string rest = screen.substr(counter.size());
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest[0], '\n') << rest;
  EXPECT_TRUE(std::regex_match(rest.substr(1), kSummary)) << rest;
}

}  // namespace
}  // namespace vexlor
