/*
 * Starts a program on the far side of a pseudo-terminal and talks to it through the master
 * descriptor. pump() is the one place that reads, and it appends to output_, which waitFor()
 * searches and screen() and shownLines() turn into text. wait() reaps the child and sets exited_,
 * which tells the destructor whether a process is left to kill.
 */
#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>


#include "support/run_binary.h"

namespace vexlor::testing {
PtySession::PtySession(const std::vector<std::string>& args, const std::string& cwd,
                       const std::map<std::string, std::string>& env, const std::string& program) {
  const std::string path = program.empty() ? VEXLOR_BINARY : program;
  struct winsize size = {24, 100, 0, 0};
  // The child gets the terminal, 24 rows by 100 columns, as its standard streams and goes straight
  // to exec; the parent keeps the master.
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) execInChild(path, args, cwd, true, env);
}

PtySession::~PtySession() {
  // After wait() has reaped the child its pid may belong to another process, so only an unreaped
  // one is killed.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtySession::type(const std::string& keys) {
  for (char c : keys) {
    if (write(master_, &c, 1) != 1) return;
    // Takes in output between keys, so that it does not pile up in the terminal while typing.
    pump(0);
    struct timespec t = {0, 15 * 1000000L};
    nanosleep(&t, nullptr);
  }
}

void PtySession::typeAtOnce(const std::string& keys) {
  if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return;
  pump(0);
  struct timespec t = {0, 15 * 1000000L};
  nanosleep(&t, nullptr);
}

void PtySession::pump(int timeoutMs) {
  struct pollfd pfd = {master_, POLLIN, 0};
  if (poll(&pfd, 1, timeoutMs) <= 0) return;
  char buf[4096];
  const ssize_t n = read(master_, buf, sizeof buf);
  if (n > 0) output_.append(buf, static_cast<std::size_t>(n));
}

bool PtySession::waitFor(const std::string& text, int timeoutMs, std::size_t from) {
  const long long deadline = monotonicMillis() + timeoutMs;
  while (output_.size() < from || output_.find(text, from) == std::string::npos) {
    const long long left = deadline - monotonicMillis();
    if (left <= 0) return false;
    // Waits in slices of at most 50 ms, cut to the time left, so the text is looked for again
    // after each read.
    pump(static_cast<int>(left < 50 ? left : 50));
  }
  return true;
}

int PtySession::wait(int timeoutMs) {
  const long long deadline = monotonicMillis() + timeoutMs;
  while (!exited_) {
    // Reading goes on while waiting, since a program blocked on a full terminal would never exit.
    pump(20);
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
      break;
    }
    if (monotonicMillis() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      exited_ = true;
      return -1;
    }
  }
  // Drain what the program left on the terminal.
  for (int k = 0; k < 20; ++k) {
    // Stops at the first 10 ms round that brings nothing, and after 20 rounds at the latest.
    const std::size_t before = output_.size();
    pump(10);
    if (output_.size() == before) break;
  }
  return exitCode_;
}

std::string PtySession::screen() const {
  std::string out;
  for (std::size_t k = 0; k < output_.size(); ++k) {
    if (output_[k] == '\r' && k + 1 < output_.size() && output_[k + 1] == '\n') continue;
    out += output_[k];
  }
  return out;
}

std::vector<std::string> PtySession::shownLines() const {
  std::vector<std::string> shown(1);
  std::size_t column = 0;
  for (const char c : output_) {
    if (c == '\r' || c == '\n') {
      column = 0;
      if (c == '\n') shown.emplace_back();
      continue;
    }
    std::string& line = shown.back();
    // Overwrites within the line and appends at its end: "100%" followed by a carriage return and
    // "5%" shows as "5%0%".
    if (column < line.size()) {
      line[column] = c;
    } else {
      line += c;
    }
    ++column;
  }
  // For a line of blanks only, the search gives npos, and npos + 1 is 0, so the whole line is
  // erased.
  for (std::string& line : shown) line.erase(line.find_last_not_of(' ') + 1);
  return shown;
}

void PtySession::sendSignal(int sig) { kill(pid_, sig); }

bool PtySession::echoOn() const {
  struct termios mode;
  if (tcgetattr(master_, &mode) != 0) return false;
  return (mode.c_lflag & ECHO) != 0;
}

bool PtySession::canonicalOff() const {
  struct termios mode;
  if (tcgetattr(master_, &mode) != 0) return false;
  return (mode.c_lflag & ICANON) == 0;
}

}  // namespace vexlor::testing
