/*
 * Wraps another environment and makes chosen calls fail, with an errno the test picked or a fixed
 * one. Files opened for writing come back in a wrapper that reads the env's settings on each call,
 * so a test can change them while a file is open; files opened for reading are wrapped only when a
 * setting asks for it. The wrappers hold a reference to the env, which must outlive them, and the
 * writing one also reports back into it. Calls with no fault set go on to the wrapped file or to
 * EnvWrapper.
 */
#include "support/faulty_env.h"

#include <errno.h>

#include <algorithm>

namespace vexlor::testing {
namespace {

// Passes writes through until the env's limit is used up, then writes what
// still fits and fails.
class FaultyFile : public WritableFile {
 public:
  FaultyFile(std::unique_ptr<WritableFile> file, FaultyEnv& env) : file_(std::move(file)), env_(env) {}

  bool append(const void* data, std::size_t n) override {
    const std::int64_t refusedFrom = env_.refuseDirectWritesFrom;
    // With a limit of 8192 and 4096 bytes written, another 4096 pass, as the sum only equals the
    // limit; the next direct write is refused whole. Writes that are not direct skip this check.
    if (direct_ && refusedFrom >= 0 && written_ + static_cast<std::int64_t>(n) > refusedFrom) {
      errno = EINVAL;
      return false;
    }
    if (env_.failWritesAfter < 0) return counted(data, n);
    const std::int64_t room = std::max<std::int64_t>(0, env_.failWritesAfter - written_);
    // With a limit of 100 and 80 bytes taken, a write of 50 that is not direct puts 20 and then
    // fails with ENOSPC, leaving a partial write behind.
    std::size_t fits = static_cast<std::size_t>(std::min<std::int64_t>(room, static_cast<std::int64_t>(n)));
    // A direct write puts whole aligned pieces only.
    if (direct_ && fits < n) fits -= fits % kDirectWriteAlignment;
    if (fits > 0 && !counted(data, fits)) return false;
    if (fits == n) return true;
    // Set last, because the partial write above may itself change errno.
    errno = ENOSPC;
    return false;
  }
  bool writeDirectly(bool on) override {
    // The error applies to switching off as well as on.
    if (env_.directWriteError != 0) {
      errno = env_.directWriteError;
      return false;
    }
    if (!file_->writeDirectly(on)) return false;
    direct_ = on;
    return true;
  }
  bool sync() override {
    if (env_.failSync) {
      errno = EIO;
      return false;
    }
    return file_->sync();
  }
  bool close() override {
    // Closed for real even when a failure is to be told, so the wrapped file is not left open.
    const bool closed = file_->close();
    if (env_.failClose) {
      errno = EIO;
      return false;
    }
    return closed;
  }
  std::int64_t position() const override { return file_->position(); }
  bool startWriteBack(std::int64_t offset, std::int64_t length) override {
    // Recorded before the refusal, so a test sees refused hints too; false marks a start, true a
    // wait.
    env_.recordWriteBack({false, offset, length});
    return refuseWriteBack() ? false : file_->startWriteBack(offset, length);
  }
  bool awaitWriteBack(std::int64_t offset, std::int64_t length) override {
    env_.recordWriteBack({true, offset, length});
    return refuseWriteBack() ? false : file_->awaitWriteBack(offset, length);
  }

 private:
  bool refuseWriteBack() const {
    if (env_.writeBackError == 0) return false;
    errno = env_.writeBackError;
    return true;
  }

  bool counted(const void* data, std::size_t n) {
    // Counts by the change of position, not by n, so a write that fails halfway still adds what it
    // put.
    const std::int64_t before = file_->position();
    const bool put = file_->append(data, n);
    const std::int64_t took = file_->position() - before;
    written_ += took;
    if (direct_) env_.directBytes += took;
    return put;
  }

  std::unique_ptr<WritableFile> file_;
  FaultyEnv& env_;
  // Bytes put through this object since it was opened, not the file's size: updating an existing
  // file starts at 0 too.
  std::int64_t written_ = 0;
  bool direct_ = false;
};

// Passes reads through until the env's limit is used up, then fails; tells
// a size shifted by the env's amount.  Safe for reads at offsets on several
// threads at once.
class FaultyInput : public ReadableFile {
 public:
  FaultyInput(std::unique_ptr<ReadableFile> file, FaultyEnv& env) : file_(std::move(file)), env_(env) {}

  long read(void* buffer, std::size_t n) override {
    if (env_.failReadsAfter < 0) return file_->read(buffer, n);
    const std::int64_t room = std::max<std::int64_t>(0, env_.failReadsAfter - read_);
    const std::size_t fits = static_cast<std::size_t>(std::min<std::int64_t>(room, static_cast<std::int64_t>(n)));
    // With a limit of 100, reads of 64 from a long file yield 64, then 36, then EIO. A file of
    // exactly 100 bytes fails at the read that would have told its end.
    if (fits == 0) {
      errno = EIO;
      return -1;
    }
    const long got = file_->read(buffer, fits);
    if (got > 0) read_ += got;
    return got;
  }
  bool info(FileInfo* out) override {
    if (!file_->info(out)) return false;
    out->size += env_.reportedSizeShift;
    return true;
  }
  bool readsAtOffsets() override { return env_.inputsReadAtOffsets && file_->readsAtOffsets(); }
  // Bytes from the limit on fail, as they do for reading from the start.
  long readAt(void* buffer, std::size_t n, std::int64_t offset) override {
    if (env_.failReadsAfter < 0) return file_->readAt(buffer, n, offset);
    // Measured from the offset, not from read_, so the result does not depend on which reads came
    // before and threads share no counter.
    const std::int64_t room = std::max<std::int64_t>(0, env_.failReadsAfter - offset);
    const std::size_t fits = static_cast<std::size_t>(std::min<std::int64_t>(room, static_cast<std::int64_t>(n)));
    if (fits == 0) {
      errno = EIO;
      return -1;
    }
    return file_->readAt(buffer, fits, offset);
  }

 private:
  std::unique_ptr<ReadableFile> file_;
  FaultyEnv& env_;
  std::int64_t read_ = 0;
};

}  // namespace

std::vector<FaultyEnv::WriteBack> FaultyEnv::writeBacks() const {
  std::lock_guard<std::mutex> lock(writeBacksMutex_);
  return writeBacks_;
}

void FaultyEnv::recordWriteBack(const WriteBack& hint) {
  std::lock_guard<std::mutex> lock(writeBacksMutex_);
  writeBacks_.push_back(hint);
}

std::unique_ptr<WritableFile> FaultyEnv::wrap(std::unique_ptr<WritableFile> file) {
  // A failed open stays null instead of becoming a wrapper around nothing.
  if (!file) return nullptr;
  return std::make_unique<FaultyFile>(std::move(file), *this);
}

std::unique_ptr<ReadableFile> FaultyEnv::openForReading(const std::string& path) {
  ++readOpens[path];
  std::unique_ptr<ReadableFile> file = EnvWrapper::openForReading(path);
  // Decided once at opening: a read fault set later does not reach a file returned unwrapped.
  if (!file || (failReadsAfter < 0 && reportedSizeShift == 0 && inputsReadAtOffsets)) return file;
  return std::make_unique<FaultyInput>(std::move(file), *this);
}

std::unique_ptr<WritableFile> FaultyEnv::openForWriting(const std::string& path, unsigned mode) {
  ++writeOpens[path];
  return wrap(EnvWrapper::openForWriting(path, mode));
}

std::unique_ptr<WritableFile> FaultyEnv::createExclusive(const std::string& path, unsigned mode) {
  ++writeOpens[path];
  return wrap(EnvWrapper::createExclusive(path, mode));
}

std::unique_ptr<WritableFile> FaultyEnv::openForUpdate(const std::string& path) {
  ++writeOpens[path];
  return wrap(EnvWrapper::openForUpdate(path));
}

bool FaultyEnv::renameNoReplace(const std::string& from, const std::string& to) {
  // Counted before the fault is applied, so refused attempts show in the total; linkFile() and
  // renameFile() do the same.
  ++noReplaceRenames;
  if (renameNoReplaceError != 0) {
    errno = renameNoReplaceError;
    return false;
  }
  return EnvWrapper::renameNoReplace(from, to);
}

bool FaultyEnv::linkFile(const std::string& from, const std::string& to) {
  ++links;
  if (linkError != 0) {
    errno = linkError;
    return false;
  }
  return EnvWrapper::linkFile(from, to);
}

bool FaultyEnv::renameFile(const std::string& from, const std::string& to) {
  ++renames;
  if (failRename) {
    errno = EIO;
    return false;
  }
  return EnvWrapper::renameFile(from, to);
}

bool FaultyEnv::removeFile(const std::string& path) {
  if (failRemove) {
    errno = EACCES;
    return false;
  }
  return EnvWrapper::removeFile(path);
}

bool FaultyEnv::syncDirectory(const std::string& path) {
  // The same switch fails sync() on open files.
  if (failSync) {
    errno = EIO;
    return false;
  }
  return EnvWrapper::syncDirectory(path);
}

bool FaultyEnv::listFolder(const std::string& path, std::vector<std::string>* names) {
  // Matches the path exactly as given; names left from an earlier call are cleared so that none
  // pass for a result.
  if (!failListingOf.empty() && path == failListingOf) {
    names->clear();
    errno = EIO;
    return false;
  }
  return EnvWrapper::listFolder(path, names);
}

bool FaultyEnv::makeFolder(const std::string& path, unsigned mode) {
  if (makeFolderError != 0) {
    errno = makeFolderError;
    return false;
  }
  return EnvWrapper::makeFolder(path, mode);
}

}  // namespace vexlor::testing
