#include "file/output_file.h"

#include <errno.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "crypto/secure_zero.h"
#include "file/direct_writer.h"
#include "platform/background_thread.h"
#include "platform/printable.h"
#include "stream/result_code.h"
#include "stream/run_log.h"

namespace vexlor {
namespace {

// ".", "-" and the six characters that tell the temporary names apart.
constexpr std::size_t kTemporaryExtra = 8;
constexpr int kNameTries = 100;
constexpr char kNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The program's own descriptors: the links behind these names belong to the
// system, and what they lead to is open already; they are written through.
bool namesADescriptor(const std::string& name) {
  return name == "/dev/stdout" || name == "/dev/stderr" || name.starts_with("/dev/fd/") ||
         name.starts_with("/proc/self/fd/");
}

std::string randomSuffix(Env* env) {
  unsigned char bytes[6] = {};
  if (!env->readRandom(bytes, sizeof bytes)) {
    // Without the random device the clock still makes a collision unlikely,
    // and the exclusive creation makes one harmless.
    std::uint64_t t = static_cast<std::uint64_t>(env->nowMicros());
    t ^= std::uint64_t{env->processId()} << 20;
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(t);
      t = t * 6364136223846793005ULL + 1442695040888963407ULL;
      t ^= t >> 29;
    }
  }
  std::string suffix;
  for (unsigned char b : bytes) suffix += kNameChars[b % (sizeof kNameChars - 1)];
  return suffix;
}

// The folder to sync after the rename: the target's, as the name gives it.
std::string folderOf(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : target.substr(0, slash);
}

// The target's folder as a prefix of names, "" or ending in '/'.
std::string prefixOf(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  return slash == std::string::npos ? "" : target.substr(0, slash + 1);
}

bool writtenInPlace(const std::string& target, bool exists, const FileInfo& at) {
  return namesADescriptor(target) || (exists && !at.symlink && !at.regular && !at.directory);
}

// How long the target's last component may be in the temporary name, which
// adds kTemporaryExtra to it and must fit the folder as well.
std::size_t temporaryBaseRoom(Env& env, const std::string& target) {
  const long longest = env.longestName(folderOf(target));
  const std::size_t room = longest > 0 ? static_cast<std::size_t>(longest) : 0;
  return room > kTemporaryExtra ? room - kTemporaryExtra : 1;
}

}  // namespace

OutputFile::OutputFile(Env& env, std::unique_ptr<WritableFile> file, std::string target, std::string temporary,
                       Replace replace)
    : env_(env),
      file_(std::move(file)), target_(std::move(target)), temporary_(std::move(temporary)), replace_(replace) {}

OutputFile::~OutputFile() { discard(); }

const RunOptions& OutputFile::told() const {
  static const RunOptions nobody;
  return settings_ != nullptr ? *settings_ : nobody;
}

std::unique_ptr<OutputFile> OutputFile::open(Env& outputEnv, const std::string& target, unsigned inputMode,
                                             Replace replace) {
  Env* env = &outputEnv;
  const unsigned mode = inputMode & 0777;
  FileInfo at;
  const bool exists = env->fileInfo(target, &at, false);
  if (writtenInPlace(target, exists, at)) {
    std::unique_ptr<WritableFile> file = env->openForWriting(target, mode);
    if (!file) return nullptr;
    return std::unique_ptr<OutputFile>(new OutputFile(*env, std::move(file), target, "", replace));
  }
  if (exists && at.directory) {
    errno = EISDIR;
    return nullptr;
  }

  const std::string prefix = prefixOf(target);
  std::string base = target.substr(prefix.size());
  if (base.empty()) {
    errno = EISDIR;
    return nullptr;
  }
  base.resize(std::min(base.size(), temporaryBaseRoom(*env, target)));
  // Replacing a file must not open its content to more readers than it had.
  const unsigned bits = exists && at.regular ? mode & at.mode : mode;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    std::string temporary = prefix + "." + base + "-" + randomSuffix(env);
    int removalSlot = -1;
    std::unique_ptr<WritableFile> file = env->createRemovedOnEndSignal(temporary, bits, &removalSlot);
    if (file) {
      std::unique_ptr<OutputFile> output(
          new OutputFile(*env, std::move(file), target, std::move(temporary), replace));
      output->removalSlot_ = removalSlot;
      return output;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

bool OutputFile::nameFits(Env& env, const std::string& target) {
  FileInfo at;
  const bool exists = env.fileInfo(target, &at, false);
  if (writtenInPlace(target, exists, at)) return true;
  const std::string prefix = prefixOf(target);
  const std::size_t base = target.size() - prefix.size();
  // A folder's name: open() tells.
  if (base == 0) return true;
  // The room of the temporary name's base and its extra make the folder's
  // longest name.
  const std::size_t room = temporaryBaseRoom(env, target);
  if (base > room + kTemporaryExtra) return false;
  const std::size_t temporary = prefix.size() + std::min(base, room) + kTemporaryExtra;
  return target.size() < PATH_MAX && temporary < PATH_MAX;
}

std::unique_ptr<OutputFile> OutputFile::standardOutput(Env& env, std::unique_ptr<WritableFile> out) {
  return std::unique_ptr<OutputFile>(new OutputFile(env, std::move(out), "-", "", Replace::allowed));
}

int OutputFile::write(const std::uint8_t* data, int length) {
  if (failed_) return resultFailed;
  if (length <= 0) return 0;
  if (inPlace()) return append(data, length);
  if (!directTried_ && gatheredLength_ + length >= kGatherBytes && takeDirectWrites() != 0) return resultFailed;
  if (direct_) return writeDirect(data, length);
  if (gatheredLength_ + length > kGatherBytes && writeGathered() != 0) return resultFailed;
  if (length >= kGatherBytes) return append(data, length);
  // Not cleared: a small file touches only the pages its bytes take.
  if (!gathered_) gathered_ = std::make_unique_for_overwrite<std::uint8_t[]>(kGatherBytes);
  std::memcpy(gathered_.get() + gatheredLength_, data, static_cast<std::size_t>(length));
  gatheredLength_ += length;
  gatheredMost_ = std::max(gatheredMost_, gatheredLength_);
  return 0;
}

int OutputFile::append(const std::uint8_t* data, int length) {
  if (!file_->append(data, static_cast<std::size_t>(length))) {
    failed_ = true;
    return resultFailed;
  }
  written_ += length;
  writeBehind();
  return 0;
}

void OutputFile::wipeGathered() {
  if (gathered_) secureZero(gathered_.get(), static_cast<std::size_t>(gatheredMost_));
  gatheredLength_ = 0;
}

// Tried once the output outgrows one gathered write: a small file is not
// worth a thread.  What was gathered so far goes first.
int OutputFile::takeDirectWrites() {
  directTried_ = true;
  if (written_ != 0) return 0;
  direct_ = DirectWriter::start(*file_);
  if (!direct_ || gatheredLength_ == 0) return 0;
  const int length = gatheredLength_;
  gatheredLength_ = 0;
  return writeDirect(gathered_.get(), length);
}

int OutputFile::writeDirect(const std::uint8_t* data, int length) {
  if (direct_->write(data, static_cast<std::size_t>(length))) return 0;
  failed_ = true;
  return resultFailed;
}

int OutputFile::writeGathered() {
  if (gatheredLength_ == 0) return 0;
  const int length = gatheredLength_;
  gatheredLength_ = 0;
  return append(gathered_.get(), length);
}

// The thread that hands a file's finished stretches to the device, in
// order, until the file refuses a hint or the output stops it.
class OutputFile::WriteBehind {
 public:
  explicit WriteBehind(WritableFile& file) : file_(file) {}
  ~WriteBehind() { stop(false); }
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  bool start() { return thread_.start([this] { run(); }); }
  // The file holds `written` bytes now.  Waits while more stretches than
  // allowed wait to be handed on; false once the hints have stopped.
  bool wrote(std::int64_t written) {
    std::unique_lock<std::mutex> lock(mutex_);
    written_ = written;
    wake_.notify_one();
    constexpr std::int64_t kMostWaiting = (kWriteBackStretchesAhead + 1) * kStretch;
    handedOn_.wait(lock, [this] { return over_ || written_ - handed_ < kMostWaiting; });
    return !over_;
  }
  // Ends the thread; with `handOnTheRest` after it has handed on every
  // finished stretch.
  void stop(bool handOnTheRest) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      if (!handOnTheRest) over_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

 private:
  static constexpr std::int64_t kStretch = kWriteBackStretch;

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return over_ || stopping_ || written_ - handed_ >= kStretch; });
      if (over_ || written_ - handed_ < kStretch) break;
      const std::int64_t at = handed_;
      lock.unlock();
      const bool taken = handOn(at);
      lock.lock();
      handed_ = at + kStretch;
      if (!taken) over_ = true;
      handedOn_.notify_all();
    }
    over_ = true;
    handedOn_.notify_all();
  }
  // The stretch awaited has had two stretches' writing time to get there,
  // and the device has the next one queued meanwhile.
  bool handOn(std::int64_t at) {
    if (!file_.startWriteBack(at, kStretch)) return false;
    return at < 2 * kStretch || file_.awaitWriteBack(at - 2 * kStretch, kStretch);
  }

  WritableFile& file_;
  BackgroundThread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable handedOn_;
  std::int64_t written_ = 0;
  std::int64_t handed_ = 0;  // where the stretches handed on end
  bool stopping_ = false;
  bool over_ = false;
};

// In place there is nothing that finish() syncs, so nothing to hurry.  The
// thread is told only when a stretch is finished: told at every write, of
// about 30 KiB, it would be woken for nothing thousands of times a file.
void OutputFile::writeBehind() {
  if (inPlace() || !writingBehind_ || written_ < kWriteBackStretch) return;
  const std::int64_t stretches = written_ / kWriteBackStretch;
  if (stretches == stretchesTold_) return;
  stretchesTold_ = stretches;
  if (!behind_) {
    behind_ = std::make_unique<WriteBehind>(*file_);
    if (!behind_->start()) {
      behind_.reset();
      writingBehind_ = false;
      return;
    }
  }
  if (!behind_->wrote(written_)) stopWritingBehind(false);
}

void OutputFile::stopWritingBehind(bool handOnTheRest) {
  if (behind_) behind_->stop(handOnTheRest);
  behind_.reset();
  writingBehind_ = false;
}

int OutputFile::finish() {
  // The last gathered blocks: a write that fails here has told nobody yet.
  if (!failed_ && direct_ && !direct_->finish()) {
    failed_ = true;
    reportWriteError(told(), errno);
  }
  if (!failed_ && writeGathered() != 0) reportWriteError(told(), errno);
  if (failed_) {
    // The failed write has said so already.
    discard();
    return resultFailed;
  }
  return commit();
}

int OutputFile::commit() {
  if (done_) return resultFailed;
  done_ = true;
  wipeGathered();
  direct_.reset();
  Env* env = &env_;
  if (inPlace()) {
    // A full device may show up only when the file is closed.
    if (file_->close()) return 0;
    reportWriteError(told(), errno);
    return resultFailed;
  }
  // Every finished stretch handed on first: what the sync below then finds
  // is the tail alone.
  stopWritingBehind(true);
  // The bytes reach the device before the name does: a crash after the
  // rename must not find the new name on an empty or partial file.
  if (!file_->sync() || !file_->close()) {
    const int error = errno;
    env->removeFile(temporary_);
    env->forgetOnEndSignal(removalSlot_);
    say(told(), "error: can't write output file %s to the device: %s\n", printableName(target_).c_str(),
        std::strerror(error));
    return resultFailed;
  }
  if (!takeTargetName()) {
    const int error = errno;
    env->removeFile(temporary_);
    env->forgetOnEndSignal(removalSlot_);
    if (error == EEXIST && replace_ == Replace::never) {
      say(told(), "error: %s exists; -f replaces it\n", printableName(target_).c_str());
    } else {
      say(told(), "error: can't rename the output to %s: %s\n", printableName(target_).c_str(),
          std::strerror(error));
    }
    return resultFailed;
  }
  env->forgetOnEndSignal(removalSlot_);
  // Some file systems cannot sync a folder (EINVAL); they keep their
  // entries as they see fit, and nothing more can be done there.
  if (!env->syncDirectory(folderOf(target_)) && errno != EINVAL) {
    const int error = errno;
    say(told(), "error: can't sync the folder of output file %s: %s\n", printableName(target_).c_str(),
        std::strerror(error));
    return resultFailed;
  }
  return 0;
}

bool OutputFile::takeTargetName() {
  if (replace_ == Replace::allowed) return env_.renameFile(temporary_, target_);
  return takeFreeTargetName();
}

// The target name only if nothing holds it, in one step: a rename that never
// replaces; where the file system has none, a hard link, which fails the same
// way, and then the temporary name goes.  A file system that has neither
// (some FUSE ones) leaves only a look before a plain rename, which loses
// only to a file made in the moment between the two.
bool OutputFile::takeFreeTargetName() {
  Env* env = &env_;
  if (env->renameNoReplace(temporary_, target_)) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (env->linkFile(temporary_, target_)) {
    // The output is whole under its name now; a temporary name that cannot
    // be removed is a second name of it, nothing lost.
    env->removeFile(temporary_);
    return true;
  }
  if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  FileInfo held;
  if (env->fileInfo(target_, &held, false)) {
    errno = EEXIST;
    return false;
  }
  return env->renameFile(temporary_, target_);
}

void OutputFile::discard() {
  if (done_) return;
  done_ = true;
  wipeGathered();
  direct_.reset();
  stopWritingBehind(false);
  file_->close();
  if (inPlace()) return;
  Env* env = &env_;
  env->removeFile(temporary_);
  env->forgetOnEndSignal(removalSlot_);
}

}  // namespace vexlor
