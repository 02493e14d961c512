// Env: every platform service the program uses, behind one interface so that
// tests can drive and fail them: the keyboard, the clock, sleeping, starting a
// child process, the process id, the random device and the file operations.
// Env::Default() is the POSIX implementation.  Nothing looks the Env up but
// the program's front end, once per run (Env::Current()); everything below is
// handed it, so runs on several threads may each use their own.  Tests hand
// their own in, or install it for the program with ScopedEnv, usually an
// EnvWrapper that overrides only what a test is about.
//
// Failures are reported as the calls report them (null, false, -1); errno is
// left as the system call set it, so callers can say why.
#ifndef VEXLOR_PLATFORM_ENV_H_
#define VEXLOR_PLATFORM_ENV_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vexlor {

// What stat() or lstat() tells of a name.
struct FileInfo {
  bool regular = false;
  bool directory = false;
  bool symlink = false;  // only from lstat (followLinks false)
  unsigned mode = 0;     // permission bits, 07777
  std::int64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  unsigned owner = 0;
};

// A file open for reading, read from its start to its end.  Closed when
// destroyed.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Up to `n` bytes into `buffer`; fewer only at the end of the file (or of a
  // pipe's current data).  0 at the end, -1 on an error.
  virtual long read(void* buffer, std::size_t n) = 0;
  // What fstat() tells of the open file.
  virtual bool info(FileInfo* out) = 0;
  // Whether readAt() works: the file is a regular one.
  virtual bool readsAtOffsets() { return false; }
  // Up to `n` bytes from `offset` on into `buffer`, fewer only at the end of
  // the file; 0 there, -1 on an error (ESPIPE where readsAtOffsets() is
  // false).  It leaves the place read() goes on from where it was, and
  // several threads may call it at once.
  virtual long readAt(void* buffer, std::size_t n, std::int64_t offset) {
    (void)buffer;
    (void)n;
    (void)offset;
    errno = ESPIPE;
    return -1;
  }
};

// A file open for writing from its start.  Closed when destroyed; close()
// reports what a destructor cannot.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all `n` bytes, or fails.
  virtual bool append(const void* data, std::size_t n) = 0;
  // Bytes written so far reach the device.
  virtual bool sync() = 0;
  virtual bool close() = 0;
  // Bytes appended successfully so far.
  virtual std::int64_t position() const = 0;
  // Write-back hints over bytes [offset, offset + length) appended already:
  // startWriteBack() sets them on their way to the device and returns at
  // once; awaitWriteBack() returns when they have reached it.  Only hints:
  // sync() alone makes a file durable.  False, with errno, where the file or
  // the system takes no such hint (a memory file system, a pipe, a file
  // that is not the system's); the caller then goes on without them.
  virtual bool startWriteBack(std::int64_t offset, std::int64_t length) {
    (void)offset, (void)length;
    errno = ENOSYS;
    return false;
  }
  virtual bool awaitWriteBack(std::int64_t offset, std::int64_t length) {
    (void)offset, (void)length;
    errno = ENOSYS;
    return false;
  }
  // What a buffer's address, a write's length and the position it starts
  // at must be multiples of while the file is written directly.
  static constexpr std::size_t kDirectWriteAlignment = 4096;
  // From now on append() passes the system's cache by (`on`: O_DIRECT), or
  // goes through it again.  While it passes it by, each append() must meet
  // kDirectWriteAlignment and leaves its bytes on their way to the device
  // when it returns, so a file written so spends no time of the caller's
  // CPU on a copy into the cache.  False, with errno, where the file takes
  // no such writes (EINVAL: a file system without them; ENOSYS: a file that
  // is not the system's); the file is written as before.  A write that the
  // file system refuses even so fails with EINVAL.
  virtual bool writeDirectly(bool on) {
    (void)on;
    errno = ENOSYS;
    return false;
  }
};

class Env {
 public:
  virtual ~Env() = default;

  // The process-wide POSIX environment.  Never null; owned by the program.
  static Env* Default();
  // The environment the program uses: Default() unless a test has installed
  // another.  Asked only by the program's front end.
  static Env* Current();

  // --- keyboard, clock, processes -----------------------------------------
  // The code of a key press waiting at the console, removed from the input
  // and not echoed; 0 when none is waiting.  Never blocks.  When standard
  // input is the keyboard (no terminal at all) its bytes are the keys, and at
  // its end, or without any keyboard, every call answers Enter (13), so no
  // dialogue can wait forever on a closed input.
  virtual int peekKey() = 0;
  // Switches the console to single key presses without echo now, before a
  // prompt is shown, so that a key typed the moment the prompt appears is
  // not echoed by the terminal.  peekKey() switches it too if this was not
  // called.  Nothing to do when standard input is not a terminal.
  virtual void prepareKeyboard() {}
  // Whether there is anything to read keys from: a terminal, or standard
  // input when the program has no terminal and the data does not come from
  // there.
  virtual bool hasKeyboard() { return true; }
  // Whether the keys come from a terminal, where a question can be asked.
  virtual bool keyboardIsATerminal() { return true; }
  // Drops keys typed ahead at the terminal (the Enter after a one-key answer).
  virtual void discardTypedAhead() {}
  // Where the dialogue draws its prompts and echo: the terminal whenever the
  // keys come from one, else standard output.  Never null; not owned.
  virtual std::FILE* dialogueOutput() { return stdout; }
  // Standard input carries the data: it is never read as keys.
  virtual void standardInputCarriesData() {}
  // Suspends the thread; a signal may end the sleep early.
  virtual void sleepMillis(std::int32_t ms) = 0;
  // Wall clock in microseconds since 1970-01-01 00:00:00 UTC.
  virtual std::int64_t nowMicros() = 0;
  // Runs argv[0] (searched on PATH when it has no slash) with the arguments,
  // never through a shell, and waits for it.  Returns its exit status, or -1
  // when it could not be started or did not exit normally.
  virtual int runAndWait(const std::vector<std::string>& argv) = 0;
  virtual unsigned processId();
  // The CPUs this process may run on (its affinity mask), at least 1.
  virtual int usableCpus();
  // Whether the descriptor is a terminal (0, 1, 2: the standard streams).
  virtual bool isTerminal(int fd);
  // `n` bytes from the kernel's random device; false when it gave fewer.
  virtual bool readRandom(void* buffer, std::size_t n);

  // --- files ----------------------------------------------------------------
  // Null when the file cannot be opened.
  virtual std::unique_ptr<ReadableFile> openForReading(const std::string& path);
  // Standard input as a file; it stays open when the object goes.
  virtual std::unique_ptr<ReadableFile> openStandardInput();
  // The data's standard output (see routeMessagesToStandardError()).
  virtual std::unique_ptr<WritableFile> openStandardOutput();
  virtual bool standardOutputIsTerminal();
  // Creates the file with `mode` (under the umask) or truncates an existing
  // one, following a symbolic link at the name.
  virtual std::unique_ptr<WritableFile> openForWriting(const std::string& path, unsigned mode);
  // Creates a new file with `mode` (under the umask); fails when the name
  // exists in any form, a symbolic link included.
  virtual std::unique_ptr<WritableFile> createExclusive(const std::string& path, unsigned mode);
  // Opens an existing file for writing over its bytes from the start,
  // without truncating it.
  virtual std::unique_ptr<WritableFile> openForUpdate(const std::string& path);
  // stat() (followLinks) or lstat(); false when the name does not exist or
  // cannot be examined.
  virtual bool fileInfo(const std::string& path, FileInfo* out, bool followLinks = true);
  virtual bool renameFile(const std::string& from, const std::string& to);
  // A rename that never replaces: fails with EEXIST when `to` exists in any
  // form, and with EINVAL or ENOSYS where the file system or the kernel has
  // no such rename.
  virtual bool renameNoReplace(const std::string& from, const std::string& to);
  // A second name for a file (link()); fails with EEXIST when `to` exists.
  virtual bool linkFile(const std::string& from, const std::string& to);
  virtual bool removeFile(const std::string& path);
  // Makes the entries of a folder (a rename, a new name) durable.
  virtual bool syncDirectory(const std::string& path);
  // The longest name an entry of `folder` may have (its NAME_MAX); 255 when
  // the folder cannot tell, as one that does not exist.
  virtual long longestName(const std::string& folder);
  // Whether `path` is a name of the file open as standard input (`fd` 0) or
  // as the data's standard output (`fd` 1): the same device and inode, the
  // links of /dev/stdin, /dev/fd/N and /proc/self/fd/N followed.  For 1,
  // descriptor 1 counts as well: once routeMessagesToStandardError() has
  // moved the messages there, a name that leads through it (/dev/stdout, a
  // link to it) leads to them, and is still the data's output, as it was
  // before the move.
  virtual bool isStandardStream(const std::string& path, int fd);
  // The names of the entries of a folder, "." and ".." left out, in the
  // order the system gives them; false when it cannot be read to its end.
  virtual bool listFolder(const std::string& path, std::vector<std::string>* names);
  // Creates the folder with `mode` (under the umask); fails with EEXIST
  // when the name exists in any form.
  virtual bool makeFolder(const std::string& path, unsigned mode);

  // --- outputs in the making --------------------------------------------------
  // Creates `path` as createExclusive() does and registers it, so that a
  // signal that ends the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
  // SIGXFSZ) removes it before the program goes, until
  // forgetOnEndSignal(*slot); the handlers are the program's
  // (installEndSignalHandlers()).  The signals wait on this thread while the
  // file is created and registered, so that none taken here falls between
  // the two (the program's own threads block them all), and the name is
  // reserved before the file is created, so that a signal taken on another
  // thread meanwhile waits for it and removes it too.
  // Every writer's name is held at once, up to kPendingRemovalSlots
  // (platform/pending_removals.h); beyond that, or for a longer name, `*slot`
  // is -1 and only the writer's own removal is left.
  std::unique_ptr<WritableFile> createRemovedOnEndSignal(const std::string& path, unsigned mode, int* slot);
  // The name registered in `slot` is no longer removed by a signal (it was
  // renamed or removed); nothing to do for -1.
  void forgetOnEndSignal(int slot);

 private:
  friend class ScopedEnv;
  static Env* current_;
};

// Forwards every call to another Env, so that a test overrides only the calls
// it is about.  Does not own the target.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  int peekKey() override { return target_->peekKey(); }
  void prepareKeyboard() override { target_->prepareKeyboard(); }
  bool hasKeyboard() override { return target_->hasKeyboard(); }
  bool keyboardIsATerminal() override { return target_->keyboardIsATerminal(); }
  void discardTypedAhead() override { target_->discardTypedAhead(); }
  std::FILE* dialogueOutput() override { return target_->dialogueOutput(); }
  void standardInputCarriesData() override { target_->standardInputCarriesData(); }
  void sleepMillis(std::int32_t ms) override { target_->sleepMillis(ms); }
  std::int64_t nowMicros() override { return target_->nowMicros(); }
  int runAndWait(const std::vector<std::string>& argv) override { return target_->runAndWait(argv); }
  unsigned processId() override { return target_->processId(); }
  int usableCpus() override { return target_->usableCpus(); }
  bool isTerminal(int fd) override { return target_->isTerminal(fd); }
  bool readRandom(void* buffer, std::size_t n) override { return target_->readRandom(buffer, n); }
  std::unique_ptr<ReadableFile> openForReading(const std::string& path) override {
    return target_->openForReading(path);
  }
  std::unique_ptr<ReadableFile> openStandardInput() override { return target_->openStandardInput(); }
  std::unique_ptr<WritableFile> openStandardOutput() override { return target_->openStandardOutput(); }
  bool standardOutputIsTerminal() override { return target_->standardOutputIsTerminal(); }
  std::unique_ptr<WritableFile> openForWriting(const std::string& path, unsigned mode) override {
    return target_->openForWriting(path, mode);
  }
  std::unique_ptr<WritableFile> createExclusive(const std::string& path, unsigned mode) override {
    return target_->createExclusive(path, mode);
  }
  std::unique_ptr<WritableFile> openForUpdate(const std::string& path) override {
    return target_->openForUpdate(path);
  }
  bool fileInfo(const std::string& path, FileInfo* out, bool followLinks) override {
    return target_->fileInfo(path, out, followLinks);
  }
  bool renameFile(const std::string& from, const std::string& to) override {
    return target_->renameFile(from, to);
  }
  bool renameNoReplace(const std::string& from, const std::string& to) override {
    return target_->renameNoReplace(from, to);
  }
  bool linkFile(const std::string& from, const std::string& to) override { return target_->linkFile(from, to); }
  bool removeFile(const std::string& path) override { return target_->removeFile(path); }
  bool syncDirectory(const std::string& path) override { return target_->syncDirectory(path); }
  long longestName(const std::string& folder) override { return target_->longestName(folder); }
  bool isStandardStream(const std::string& path, int fd) override { return target_->isStandardStream(path, fd); }
  bool listFolder(const std::string& path, std::vector<std::string>* names) override {
    return target_->listFolder(path, names);
  }
  bool makeFolder(const std::string& path, unsigned mode) override { return target_->makeFolder(path, mode); }

 private:
  Env* target_;
};

// When standard output carries the data, the messages go to standard error:
// descriptor 1 becomes a copy of 2, so that everything printed lands there,
// and the data goes to a copy of the old descriptor 1 (openStandardOutput()).
// Called before anything is printed.
void routeMessagesToStandardError();

// Installs the handlers of the signals that end the program, which put the
// terminal's mode back and remove every output still registered by
// createRemovedOnEndSignal(), then end the program as the signal would.  A
// signal that was ignored when the program started stays ignored.  The
// program's front end calls it once at the start; a library never does.
void installEndSignalHandlers();

// A standard stream that the caller closed would be handed to the next file
// opened: messages would then be written into the output file, and the bytes
// of the input read as key presses.  /dev/null takes the place of each
// closed one.  Called once at the start of the program.
void reserveStandardStreams();

// Installs an Env for the lifetime of this object (tests only).  The caller
// keeps ownership of `env`.
class ScopedEnv {
 public:
  explicit ScopedEnv(Env* env) : previous_(Env::current_) { Env::current_ = env; }
  ~ScopedEnv() { Env::current_ = previous_; }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

}  // namespace vexlor

#endif  // VEXLOR_PLATFORM_ENV_H_
