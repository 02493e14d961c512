// An Env that fails chosen file operations, for fault tests of the whole run
// in this process: a write at byte N of an output, a read at byte N of an
// input, an input whose size is not what it holds, a sync, a rename, a
// removal, the renames and links that give an output its name, the listing
// of a folder, the creation of one.  Everything else goes to the real
// system.  It also counts the opens of each name and the ways an output took
// its name, and records the write-back hints of the outputs, so that tests
// can see what a run did.
#ifndef VEXLOR_TESTS_SUPPORT_FAULTY_ENV_H_
#define VEXLOR_TESTS_SUPPORT_FAULTY_ENV_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/env.h"

namespace vexlor::testing {

class FaultyEnv : public EnvWrapper {
 public:
  FaultyEnv() : EnvWrapper(Env::Default()) {}

  // Outputs (openForWriting, createExclusive, openForUpdate) accept this
  // many bytes in all, then every write fails, as on a full disk.  -1: no
  // limit.
  std::int64_t failWritesAfter = -1;
  bool failSync = false;
  bool failRename = false;
  bool failRemove = false;
  bool failClose = false;
  // Inputs (openForReading) give this many bytes, then every read fails.
  // -1: no limit.
  std::int64_t failReadsAfter = -1;
  // Inputs report their size as this many bytes more than they hold (fstat
  // through ReadableFile::info), as a file changed after it was looked at.
  std::int64_t reportedSizeShift = 0;
  // Inputs can be read at offsets (ReadableFile::readAt) as files can;
  // false: they read only from the start, as a stream does.
  bool inputsReadAtOffsets = true;

  // The ways an output takes its name fail with these errors when they are
  // not 0: EINVAL or ENOSYS as on a file system or kernel without a rename
  // that never replaces, EPERM as on one without hard links.
  int renameNoReplaceError = 0;
  int linkError = 0;
  // Listing a folder whose path is this one fails with EIO; creating any
  // folder fails with this error when it is not 0.
  std::string failListingOf;
  int makeFolderError = 0;

  // The outputs' write-back hints fail with this error when it is not 0
  // (EINVAL or ENOSYS as where the system takes none), without reaching the
  // file.
  int writeBackError = 0;

  // Outputs refuse to be written past the system's cache
  // (WritableFile::writeDirectly) with this error, as a file that is not the
  // system's does (ENOSYS) or a memory file system (EINVAL); 0: they take
  // it as the real file does.  With it taken, a direct write from this byte
  // on fails with EINVAL, as on a file system that took the mode and then
  // refuses what it was given; -1: never.
  int directWriteError = ENOSYS;
  std::int64_t refuseDirectWritesFrom = -1;
  // The bytes the outputs took in direct writes, all told.
  std::atomic<std::int64_t> directBytes{0};

  // A write-back hint an output was given: which one, over which bytes.
  struct WriteBack {
    bool await;  // awaitWriteBack(), else startWriteBack()
    std::int64_t offset;
    std::int64_t length;
    bool operator==(const WriteBack&) const = default;
  };
  // The hints of every output, in the order they were given (outputs on
  // several threads interleave).
  std::vector<WriteBack> writeBacks() const;
  void recordWriteBack(const WriteBack& hint);

  // How often each name was opened for reading, and for writing.
  std::map<std::string, int> readOpens;
  std::map<std::string, int> writeOpens;
  // How often each way of taking a name was tried.
  int renames = 0;
  int noReplaceRenames = 0;
  int links = 0;

  std::unique_ptr<ReadableFile> openForReading(const std::string& path) override;
  std::unique_ptr<WritableFile> openForWriting(const std::string& path, unsigned mode) override;
  std::unique_ptr<WritableFile> createExclusive(const std::string& path, unsigned mode) override;
  std::unique_ptr<WritableFile> openForUpdate(const std::string& path) override;
  bool renameFile(const std::string& from, const std::string& to) override;
  bool renameNoReplace(const std::string& from, const std::string& to) override;
  bool linkFile(const std::string& from, const std::string& to) override;
  bool removeFile(const std::string& path) override;
  bool syncDirectory(const std::string& path) override;
  bool listFolder(const std::string& path, std::vector<std::string>* names) override;
  bool makeFolder(const std::string& path, unsigned mode) override;

 private:
  std::unique_ptr<WritableFile> wrap(std::unique_ptr<WritableFile> file);

  mutable std::mutex writeBacksMutex_;
  std::vector<WriteBack> writeBacks_;
};

}  // namespace vexlor::testing

#endif  // VEXLOR_TESTS_SUPPORT_FAULTY_ENV_H_
