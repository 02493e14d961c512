// The POSIX Env: raw keyboard on a terminal, bytes of standard input
// otherwise, gettimeofday, nanosleep, posix_spawnp, getrandom and the file
// operations on plain descriptors (no stdio buffering: the records are
// large, and every write's result is seen where it happens).
//
// On a terminal the first key request, or prepareKeyboard() just before the
// first prompt, switches it to single key presses without echo, and it stays
// so until the program ends: switching back and forth between prompts would
// let keys typed in between be echoed, and a pass phrase must never appear on
// the screen.  The saved mode is put back at exit and on every signal that
// ends or stops the program; the signal is then raised again, so Ctrl-C still
// ends the run with the usual status.
//
// The same handlers remove an output that is still being written under its
// temporary name, so that an interrupted run leaves no fragment behind.  The
// handler may only make async-signal-safe calls: the name waits in a fixed
// buffer, and unlink() removes it.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/env.h"

extern char** environ;

namespace vexlor {
namespace {

struct termios savedMode;
volatile sig_atomic_t rawModeOn = 0;
bool atexitInstalled = false;
bool endHandlersInstalled = false;
// Signals whose default action ends the program.  SIGPIPE and SIGXFSZ come
// while an output is written (messages into a closed pipe, a file-size
// limit); the terminal may be left raw by any of them.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};

// The output being written under a temporary name, removed by a signal.
char pendingOutput[4096];
volatile sig_atomic_t pendingOutputSet = 0;

void restoreTerminal() {
  if (rawModeOn) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedMode);
    rawModeOn = 0;
  }
}

void enterRawMode();

void onEndSignal(int sig) {
  if (pendingOutputSet) {
    unlink(pendingOutput);
    pendingOutputSet = 0;
  }
  restoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Installed once, for the terminal or for an output, whichever comes first.
void installEndHandlers() {
  if (endHandlersInstalled) return;
  endHandlersInstalled = true;
  for (int sig : kEndSignals) {
    struct sigaction old;
    sigaction(sig, nullptr, &old);
    if (old.sa_handler != SIG_IGN) signal(sig, onEndSignal);
  }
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
    installEndHandlers();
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

void fillInfo(const struct stat& st, FileInfo* out) {
  out->regular = S_ISREG(st.st_mode);
  out->directory = S_ISDIR(st.st_mode);
  out->symlink = S_ISLNK(st.st_mode);
  out->mode = static_cast<unsigned>(st.st_mode & 07777);
  out->size = static_cast<std::int64_t>(st.st_size);
  out->device = static_cast<std::uint64_t>(st.st_dev);
  out->inode = static_cast<std::uint64_t>(st.st_ino);
  out->owner = static_cast<unsigned>(st.st_uid);
}

class PosixReadableFile : public ReadableFile {
 public:
  PosixReadableFile(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~PosixReadableFile() override {
    if (owned_) ::close(fd_);
  }

  long read(void* buffer, std::size_t n) override {
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = ::read(fd_, p + done, n - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return done > 0 ? static_cast<long>(done) : -1;
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return static_cast<long>(done);
  }

  bool info(FileInfo* out) override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return false;
    fillInfo(st, out);
    return true;
  }

 private:
  int fd_;
  bool owned_;
};

class PosixWritableFile : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool append(const void* data, std::size_t n) override {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
      const ssize_t put = ::write(fd_, p, n);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      p += put;
      n -= static_cast<std::size_t>(put);
      position_ += put;
    }
    return true;
  }

  bool sync() override { return fd_ >= 0 && fsync(fd_) == 0; }

  bool close() override {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

  std::int64_t position() const override { return position_; }

 private:
  int fd_;
  std::int64_t position_ = 0;
};

// Where the data of standard output goes: descriptor 1, or its copy once
// the messages have been moved to standard error.
int dataOutput = STDOUT_FILENO;

std::unique_ptr<WritableFile> openWritable(const std::string& path, int flags, unsigned mode) {
  const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return nullptr;
  return std::make_unique<PosixWritableFile>(fd);
}

}  // namespace

Env* Env::current_ = nullptr;

void routeMessagesToStandardError() {
  if (dataOutput != STDOUT_FILENO) return;
  std::fflush(stdout);
  const int copy = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (copy < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return;
  dataOutput = copy;
  // Messages now share standard error's reader; each line goes at once.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

// open() returns the lowest free descriptor, which is the one checked, since
// those below it are open by then.
void reserveStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
  }
}

unsigned Env::processId() { return static_cast<unsigned>(getpid()); }

bool Env::isTerminal(int fd) { return isatty(fd) == 1; }

bool Env::readRandom(void* buffer, std::size_t n) {
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    const ssize_t got = getrandom(p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

std::unique_ptr<ReadableFile> Env::openForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixReadableFile>(fd, true);
}

std::unique_ptr<WritableFile> Env::openStandardOutput() {
  const int fd = fcntl(dataOutput, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixWritableFile>(fd);
}

bool Env::standardOutputIsTerminal() { return isatty(dataOutput) == 1; }

std::unique_ptr<ReadableFile> Env::openStandardInput() {
  return std::make_unique<PosixReadableFile>(STDIN_FILENO, false);
}

std::unique_ptr<WritableFile> Env::openForWriting(const std::string& path, unsigned mode) {
  return openWritable(path, O_CREAT | O_TRUNC, mode);
}

std::unique_ptr<WritableFile> Env::createExclusive(const std::string& path, unsigned mode) {
  return openWritable(path, O_CREAT | O_EXCL | O_NOFOLLOW, mode);
}

std::unique_ptr<WritableFile> Env::openForUpdate(const std::string& path) {
  return openWritable(path, 0, 0);
}

bool Env::fileInfo(const std::string& path, FileInfo* out, bool followLinks) {
  struct stat st;
  if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return false;
  fillInfo(st, out);
  return true;
}

bool Env::renameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool Env::removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool Env::syncDirectory(const std::string& path) {
  const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  ::close(fd);
  return ok;
}

std::unique_ptr<WritableFile> Env::createRemovedOnEndSignal(const std::string& path, unsigned mode) {
  installEndHandlers();
  sigset_t ends, previous;
  sigemptyset(&ends);
  for (int sig : kEndSignals) sigaddset(&ends, sig);
  sigprocmask(SIG_BLOCK, &ends, &previous);
  std::unique_ptr<WritableFile> file = createExclusive(path, mode);
  if (file && path.size() < sizeof pendingOutput) {
    pendingOutputSet = 0;
    std::memcpy(pendingOutput, path.c_str(), path.size() + 1);
    pendingOutputSet = 1;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return file;
}

void Env::forgetOnEndSignal() { pendingOutputSet = 0; }

Env* Env::Default() {
  static PosixEnv env;
  return &env;
}

Env* Env::Current() { return current_ != nullptr ? current_ : Default(); }

}  // namespace vexlor
