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
// ends the run with the usual status, and Ctrl-Z stops it as a job.  When
// the job is continued in the foreground the keyboard is taken again.
//
// The same handlers remove every output that is still being written under
// its temporary name, so that an interrupted run leaves no fragment behind.
// The handler may only make async-signal-safe calls: the names wait in a
// fixed table (platform/pending_removals.h), and unlink() removes them.  The
// program installs the handlers (installEndSignalHandlers()); creating an
// output only registers its name.
#include <errno.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/env.h"
#include "platform/pending_removals.h"

extern char** environ;

namespace vexlor {
namespace {

struct termios savedMode;
volatile sig_atomic_t rawModeOn = 0;
// Where the keys come from: the controlling terminal (/dev/tty) whenever the
// program has one, whatever standard input and output are; standard input
// only without any terminal, and never while it carries the data; -1: no
// keyboard at all.  Chosen at the first need, then fixed.
volatile sig_atomic_t keyboard = STDIN_FILENO;
bool keyboardChosen = false;
bool keyboardIsTerminal = false;
bool standardInputIsData = false;
// Set once the program has taken the keyboard: from then on it wants the
// terminal raw whenever it is in the foreground, also after a stop.
volatile sig_atomic_t keyboardTaken = 0;
bool atexitInstalled = false;
std::atomic<bool> endHandlersInstalled{false};
// Signals whose default action ends the program.  SIGPIPE and SIGXFSZ come
// while an output is written (messages into a closed pipe, a file-size
// limit); the terminal may be left raw by any of them.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};

constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Whether the terminal belongs to this process group right now.  The
// terminal's mode is the foreground job's business; a job in the background
// leaves it alone.  A terminal that is not the controlling one has no
// foreground to ask about, and counts as this process's.
bool inForeground() {
  const pid_t foreground = tcgetpgrp(keyboard);
  return foreground < 0 || foreground == getpgrp();
}

// The kernel discards a stop sent to an orphaned process group: one where no
// member has a parent in another group of the same session, so no shell
// could ever continue it.  That is sure when the parent lives in another
// session (a session leader, or a process whose parent has gone); then the
// terminal is not even let go for the moment the raise takes.
bool stopWouldBeDiscarded() {
  const pid_t ours = getsid(0);
  const pid_t parents = getsid(getppid());
  return ours >= 0 && parents >= 0 && parents != ours;
}

void restoreTerminal() {
  if (rawModeOn) {
    tcsetattr(keyboard, TCSAFLUSH, &savedMode);
    rawModeOn = 0;
  }
}

// Called from handlers too: only async-signal-safe calls.  `force` applies
// the mode even where the flag says it is on, for a terminal that someone
// else (the shell, after a SIGSTOP) set back in the meantime.
void applyRawMode(bool force) {
  struct termios mode;
  if (tcgetattr(keyboard, &mode) != 0) return;
  if (!rawModeOn) savedMode = mode;
  else if (!force) return;
  mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (tcsetattr(keyboard, TCSANOW, &mode) != 0) return;
  rawModeOn = 1;
}

// The signal stays blocked while this runs, so the raise only marks it
// pending: the handler returns, and the default action ends the process the
// moment the mask is restored.  Until then the interrupted code may still
// look at errno, so it is given back as it was.
void onEndSignal(int sig) {
  const int savedErrno = errno;
  removePendingFromSignal();
  restoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
  errno = savedErrno;
}

// Installed once, by the program at its start or for the terminal,
// whichever comes first; runs on several threads may both ask.
void installEndHandlers() {
  if (endHandlersInstalled.exchange(true)) return;
  for (int sig : kEndSignals) {
    struct sigaction old;
    sigaction(sig, nullptr, &old);
    if (old.sa_handler != SIG_IGN) signal(sig, onEndSignal);
  }
}

void installStopHandler(int sig);

// Ctrl-Z, or a read or a mode change from the background: give the terminal
// back as it was, then stop the way the default action does, so that the
// shell sees a stopped job.  The signal is blocked while its handler runs,
// so it is unblocked for the stop; raised while blocked it would only be
// taken again the moment the handler returns, for ever.  In an orphaned
// process group the kernel discards the stop, and the raise returns at once.
void onStopSignal(int sig) {
  const int savedErrno = errno;
  if (stopWouldBeDiscarded()) {
    errno = savedErrno;
    return;
  }
  if (rawModeOn) {
    // From the background the mode is not ours to change; it was handed
    // back when the job left the foreground.
    if (inForeground()) tcsetattr(keyboard, TCSAFLUSH, &savedMode);
    rawModeOn = 0;
  }
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t only, previous;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, &previous);
  raise(sig);
  // Continued (or never stopped).
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  installStopHandler(sig);
  if (keyboardTaken && inForeground()) applyRawMode(true);
  errno = savedErrno;
}

// Continued after any stop, also a SIGSTOP that no handler saw: the shell
// has set the terminal to its own mode meanwhile.
void onContinue(int) {
  const int savedErrno = errno;
  if (keyboardTaken && inForeground()) applyRawMode(true);
  errno = savedErrno;
}

// The handlers of the job control signals block one another, so that a
// mode change inside one is never interrupted by the next; with SIGTTOU
// blocked, the kernel also lets a handler restore the mode from the
// background instead of stopping it halfway.
void installWithJobMask(int sig, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int s : kStopSignals) sigaddset(&action.sa_mask, s);
  sigaddset(&action.sa_mask, SIGCONT);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

void installStopHandler(int sig) { installWithJobMask(sig, onStopSignal); }

void enterRawMode() {
  // Started in the background: stop as a job that wants the terminal does,
  // and take it once continued in the foreground.  Where there is no job
  // control the stop is discarded and the terminal is left alone.
  if (!inForeground()) {
    raise(SIGTTOU);
    if (!inForeground()) return;
  }
  // A stop arriving halfway through would save or apply a torn mode.
  sigset_t jobSignals, previous;
  sigemptyset(&jobSignals);
  for (int s : kStopSignals) sigaddset(&jobSignals, s);
  sigaddset(&jobSignals, SIGCONT);
  sigprocmask(SIG_BLOCK, &jobSignals, &previous);
  applyRawMode(false);
  keyboardTaken = 1;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void takeKeyboard() {
  if (!atexitInstalled) {
    atexitInstalled = true;
    std::atexit(restoreTerminal);
    installEndHandlers();
    // A job control signal that the caller ignores (a shell without job
    // control does so) stays ignored: there is no one to continue the job.
    for (int sig : kStopSignals) {
      struct sigaction old;
      sigaction(sig, nullptr, &old);
      if (old.sa_handler != SIG_IGN) installStopHandler(sig);
    }
    installWithJobMask(SIGCONT, onContinue);
  }
  enterRawMode();
}

void chooseKeyboard() {
  if (keyboardChosen) return;
  keyboardChosen = true;
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    keyboard = tty;
    keyboardIsTerminal = true;
    return;
  }
  keyboard = standardInputIsData ? -1 : STDIN_FILENO;
  keyboardIsTerminal = keyboard >= 0 && isatty(keyboard) == 1;
}

class PosixEnv : public Env {
 public:
  int peekKey() override {
    chooseKeyboard();
    if (inputEnded_ || keyboard < 0) return endOfInput();
    const bool terminal = keyboardIsTerminal;
    if (terminal && !rawModeOn) takeKeyboard();
    struct pollfd pfd = {keyboard, POLLIN, 0};
    const int ready = poll(&pfd, 1, 0);
    if (ready < 0) return errno == EINTR ? 0 : endOfInput();
    if (ready == 0) return 0;
    if (pfd.revents & POLLNVAL) return endOfInput();
    unsigned char c = 0;
    const ssize_t got = read(keyboard, &c, 1);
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
    chooseKeyboard();
    if (!rawModeOn && keyboardIsTerminal) takeKeyboard();
  }

  bool hasKeyboard() override {
    chooseKeyboard();
    return keyboard >= 0;
  }

  bool keyboardIsATerminal() override {
    chooseKeyboard();
    return keyboardIsTerminal;
  }

  void discardTypedAhead() override {
    if (keyboardIsTerminal) tcflush(keyboard, TCIFLUSH);
  }

  std::FILE* dialogueOutput() override {
    chooseKeyboard();
    if (!keyboardIsTerminal) return stdout;
    if (dialogue_ == nullptr) {
      const int fd = fcntl(keyboard, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      dialogue_ = fd < 0 ? nullptr : fdopen(fd, "w");
      if (dialogue_ == nullptr) return stdout;
    }
    // What the program printed before the prompt comes first on the screen.
    std::fflush(stdout);
    return dialogue_;
  }

  void standardInputCarriesData() override { standardInputIsData = true; }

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
  std::FILE* dialogue_ = nullptr;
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

  // Standard input may have been read from before the program got it: its
  // offsets are not the ones its own reading counts from.
  bool readsAtOffsets() override {
    struct stat st;
    return owned_ && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  }

  long readAt(void* buffer, std::size_t n, std::int64_t offset) override {
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return done > 0 ? static_cast<long>(done) : -1;
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return static_cast<long>(done);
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

#ifdef SYNC_FILE_RANGE_WRITE
  bool startWriteBack(std::int64_t offset, std::int64_t length) override {
    return fd_ >= 0 && sync_file_range(fd_, offset, length, SYNC_FILE_RANGE_WRITE) == 0;
  }
  // Waiting before as well: pages that were under write-back already when
  // this was asked would otherwise be passed over.
  bool awaitWriteBack(std::int64_t offset, std::int64_t length) override {
    constexpr unsigned kWaitForAll =
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    return fd_ >= 0 && sync_file_range(fd_, offset, length, kWaitForAll) == 0;
  }
#else
  // Without a ranged write-back nothing can be started alone; waiting for
  // the data written so far still leaves the final sync little to do.
  bool startWriteBack(std::int64_t, std::int64_t) override { return fd_ >= 0; }
  bool awaitWriteBack(std::int64_t, std::int64_t) override { return fd_ >= 0 && fdatasync(fd_) == 0; }
#endif

  // A memory file system takes the mode, but its pages are the file: a
  // direct write copies into them as any write does, and only adds the
  // writer's thread.
  bool writeDirectly(bool on) override {
    if (fd_ < 0) {
      errno = EBADF;
      return false;
    }
    struct statfs where;
    if (on && fstatfs(fd_, &where) == 0 && (where.f_type == TMPFS_MAGIC || where.f_type == RAMFS_MAGIC)) {
      errno = EINVAL;
      return false;
    }
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0) return false;
    return fcntl(fd_, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
  }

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

// A pipe of the default 64 KiB holds two records: the two ends then take
// turns, waking each other every few records.  A larger pipe lets each side
// run on for a megabyte.  Where the system refuses (above
// /proc/sys/fs/pipe-max-size for an unprivileged user, or not a pipe at
// all) the pipe stays as it is.
void widenPipe(int fd) {
  constexpr int kPipeLength = 1024 * 1024;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  const int now = fcntl(fd, F_GETPIPE_SZ);
  if (now >= 0 && now < kPipeLength) fcntl(fd, F_SETPIPE_SZ, kPipeLength);
}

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

int Env::usableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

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
  widenPipe(fd);
  return std::make_unique<PosixWritableFile>(fd);
}

bool Env::standardOutputIsTerminal() { return isatty(dataOutput) == 1; }

std::unique_ptr<ReadableFile> Env::openStandardInput() {
  widenPipe(STDIN_FILENO);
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

bool Env::renameNoReplace(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool Env::linkFile(const std::string& from, const std::string& to) {
  return ::link(from.c_str(), to.c_str()) == 0;
}

bool Env::removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool Env::syncDirectory(const std::string& path) {
  const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  ::close(fd);
  return ok;
}

long Env::longestName(const std::string& folder) {
  const long longest = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return longest > 0 ? longest : NAME_MAX;
}

bool Env::isStandardStream(const std::string& path, int fd) {
  struct stat named;
  if (::stat(path.c_str(), &named) != 0) return false;
  auto isOpenAs = [&named](int descriptor) {
    struct stat st;
    return fstat(descriptor, &st) == 0 && st.st_dev == named.st_dev && st.st_ino == named.st_ino;
  };
  if (fd == STDOUT_FILENO) return isOpenAs(dataOutput) || isOpenAs(STDOUT_FILENO);
  return isOpenAs(fd);
}

bool Env::listFolder(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) return false;
  // readdir() tells an error from the end only through errno.
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(folder);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  const int error = errno;
  ::closedir(folder);
  errno = error;
  return error == 0;
}

bool Env::makeFolder(const std::string& path, unsigned mode) {
  return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

void installEndSignalHandlers() { installEndHandlers(); }

std::unique_ptr<WritableFile> Env::createRemovedOnEndSignal(const std::string& path, unsigned mode,
                                                            int* slot) {
  *slot = -1;
  sigset_t ends, previous;
  sigemptyset(&ends);
  for (int sig : kEndSignals) sigaddset(&ends, sig);
  pthread_sigmask(SIG_BLOCK, &ends, &previous);
  // Reserved before the file exists: a signal taken on another thread
  // meanwhile waits for the file to be there, and removes it.
  const int reserved = reservePendingRemoval(path.c_str());
  if (programEnding()) {
    forgetPendingRemoval(reserved);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = EINTR;
    return nullptr;
  }
  std::unique_ptr<WritableFile> file = createExclusive(path, mode);
  if (file) {
    armPendingRemoval(reserved);
    *slot = reserved;
  } else {
    forgetPendingRemoval(reserved);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return file;
}

void Env::forgetOnEndSignal(int slot) { forgetPendingRemoval(slot); }

Env* Env::Default() {
  static PosixEnv env;
  return &env;
}

Env* Env::Current() { return current_ != nullptr ? current_ : Default(); }

}  // namespace vexlor
