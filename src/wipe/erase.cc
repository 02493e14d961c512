#include "wipe/erase.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/env.h"
#include "platform/printable.h"

namespace vexlor {
namespace {

constexpr long kEraseChunk = 50000;
constexpr unsigned char kFill = 0xEE;
constexpr char kMark[4] = {'V', 'O', 'I', 'D'};

void cannotOpen(const char* name, int error) {
  std::printf("error: can't open target file %s: %s\n", printableName(name).c_str(), std::strerror(error));
}

// The pattern in chunks, each marked "VOID" at its start and end.  Returns
// the bytes written.
long overwrite(WritableFile& file, const char* name, long size) {
  std::vector<unsigned char> buffer(kEraseChunk, kFill);
  long written = 0;
  while (written < size) {
    const long chunk = std::min(kEraseChunk, size - written);
    std::memcpy(buffer.data(), kMark, std::min<long>(4, chunk));
    if (chunk > 3) std::memcpy(buffer.data() + chunk - 4, kMark, 4);
    if (!file.append(buffer.data(), static_cast<std::size_t>(chunk))) {
      std::printf("\nfailed to erase %s at position %lld\n", printableName(name).c_str(),
                  static_cast<long long>(file.position()));
      break;
    }
    written += chunk;
  }
  return written;
}

}  // namespace

EraseOutcome eraseSingleFile(const char* name, long long& total, bool quiet, Env& fileEnv) {
  Env* env = &fileEnv;
  FileInfo info;
  // A directory cannot be opened for update; refusing it here also keeps an
  // empty one from being removed.
  if (!env->fileInfo(name, &info) || info.directory) {
    cannotOpen(name, info.directory ? EISDIR : errno);
    return EraseOutcome::notOpened;
  }
  const long size = static_cast<long>(info.size);

  if (size > 0) {
    std::unique_ptr<WritableFile> file = env->openForUpdate(name);
    if (!file) {
      cannotOpen(name, errno);
      return EraseOutcome::notOpened;
    }
    if (!quiet) std::printf("del %s", printableName(name).c_str());
    const long written = overwrite(*file, name, size);
    if (!quiet) std::putchar('\n');

    // The pattern must reach the device before the name goes: the pages of a
    // file removed while still dirty are dropped without ever being written.
    const bool synced = file->sync();
    const int syncError = errno;
    const long long position = file->position();
    const bool closed = file->close();
    if (written == size && position != size) {
      std::printf("\nfailed to erase %s at position %lld\n", printableName(name).c_str(), position);
    } else if (written == size && (!synced || !closed)) {
      std::printf("\nfailed to erase %s: %s\n", printableName(name).c_str(),
                  std::strerror(synced ? errno : syncError));
    }
    if (written != size || position != size || !synced || !closed) {
      // Removed now, the bytes not overwritten would stay in free blocks,
      // out of reach of another try.
      std::printf("%s is kept\n", printableName(name).c_str());
      return EraseOutcome::failed;
    }
  }

  if (!env->removeFile(name)) {
    std::printf("failed to remove %s\n", printableName(name).c_str());
    return EraseOutcome::failed;
  }
  total += size;
  return EraseOutcome::removed;
}

}  // namespace vexlor
