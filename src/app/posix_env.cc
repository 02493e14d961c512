// The POSIX Env: raw keyboard on a terminal, bytes of standard input
// otherwise, gettimeofday, nanosleep and posix_spawnp.
//
// On a terminal the first key request, or prepareKeyboard() just before the
// first prompt, switches it to single key presses without echo, and it stays
// so until the program ends: switching back and forth between prompts would
// let keys typed in between be echoed, and a pass phrase must never appear on
// the screen.  The saved mode is put back at exit and on every signal that
// ends or stops the program; the signal is then raised again, so Ctrl-C still
// ends the run with the usual status.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "app/env.h"

extern char** environ;

namespace vexlor {
namespace {

struct termios savedMode;
volatile sig_atomic_t rawModeOn = 0;
bool atexitInstalled = false;
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restoreTerminal() {
  if (rawModeOn) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedMode);
    rawModeOn = 0;
  }
}

void enterRawMode();

void onEndSignal(int sig) {
  restoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void onStopSignal(int sig) {
  restoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
  // Continued: take the keyboard again.
  signal(sig, onStopSignal);
  enterRawMode();
}

void enterRawMode() {
  struct termios mode;
  if (tcgetattr(STDIN_FILENO, &mode) != 0) return;
  if (!rawModeOn) savedMode = mode;
  mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) return;
  rawModeOn = 1;
}

void takeKeyboard() {
  if (!atexitInstalled) {
    atexitInstalled = true;
    std::atexit(restoreTerminal);
    for (int sig : kEndSignals) {
      struct sigaction old;
      sigaction(sig, nullptr, &old);
      if (old.sa_handler != SIG_IGN) signal(sig, onEndSignal);
    }
    signal(SIGTSTP, onStopSignal);
  }
  enterRawMode();
}

class PosixEnv : public Env {
 public:
  int peekKey() override {
    if (inputEnded_) return 13;
    const bool terminal = isatty(STDIN_FILENO) == 1;
    if (terminal && !rawModeOn) takeKeyboard();
    struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&pfd, 1, 0);
    if (ready < 0) return errno == EINTR ? 0 : endOfInput();
    if (ready == 0) return 0;
    if (pfd.revents & POLLNVAL) return endOfInput();
    unsigned char c = 0;
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got == 1) {
      // The terminal's erase key (usually DEL) is the backspace of a dialogue.
      if (terminal && c != 0 && c == savedMode.c_cc[VERASE]) return 8;
      // Piped lines may end in CR LF; the pair is one Enter, not two.
      const bool lineFeedAfterReturn = !terminal && afterReturn_ && c == '\n';
      afterReturn_ = c == '\r';
      return lineFeedAfterReturn ? 0 : c;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    return endOfInput();
  }

  void prepareKeyboard() override {
    if (!rawModeOn && isatty(STDIN_FILENO) == 1) takeKeyboard();
  }

  void sleepMillis(std::int32_t ms) override {
    if (ms <= 0) return;
    struct timespec t;
    t.tv_sec = ms / 1000;
    t.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    nanosleep(&t, nullptr);  // an interrupted sleep ends early
  }

  std::int64_t nowMicros() override {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<std::int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
  }

  int runAndWait(const std::vector<std::string>& argv) override {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int endOfInput() {
    inputEnded_ = true;
    return 13;
  }

  bool inputEnded_ = false;
  bool afterReturn_ = false;
};

}  // namespace

Env* Env::current_ = nullptr;

Env* Env::Default() {
  static PosixEnv env;
  return &env;
}

Env* Env::Current() { return current_ != nullptr ? current_ : Default(); }

}  // namespace vexlor
