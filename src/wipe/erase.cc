#include "wipe/erase.h"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/printable.h"
#include "platform/report_text.h"

namespace vexlor {
namespace {

constexpr long kEraseChunk = 50000;
constexpr unsigned char kFill = 0xEE;
constexpr char kMark[4] = {'V', 'O', 'I', 'D'};

void cannotOpen(const char* name, int error, Reporter* reporter) {
  tell(reporter, "error: can't open target file %s: %s\n", printableName(name).c_str(), std::strerror(error));
}

// The pattern in chunks, each marked "VOID" at its start and end.  Returns
// the bytes written; a failed write stops it.
long overwrite(WritableFile& file, long size) {
  std::vector<unsigned char> buffer(kEraseChunk, kFill);
  long written = 0;
  while (written < size) {
    const long chunk = std::min(kEraseChunk, size - written);
    std::memcpy(buffer.data(), kMark, std::min<long>(4, chunk));
    if (chunk > 3) std::memcpy(buffer.data() + chunk - 4, kMark, 4);
    if (!file.append(buffer.data(), static_cast<std::size_t>(chunk))) break;
    written += chunk;
  }
  return written;
}

// The "del" line, told once the overwrite is over.  A failed write stood
// inside that line on its own lines ("del NAME", the failure, the rest of the
// line), so the line is told whole and the failure after it, followed by the
// empty rest: the same text in whole lines.
void tellOverwrite(const std::string& shown, bool quiet, long long failedAt, Reporter* reporter) {
  if (!quiet) tell(reporter, "del %s\n", shown.c_str());
  if (failedAt < 0) return;
  if (quiet) {
    tell(reporter, "\nfailed to erase %s at position %lld\n", shown.c_str(), failedAt);
  } else {
    tell(reporter, "failed to erase %s at position %lld\n\n", shown.c_str(), failedAt);
  }
}

// Overwrites the `size` bytes of the open file and brings them to the
// device.  False, after its message, when the file must be kept.
bool overwriteToDevice(WritableFile& file, const std::string& shown, long size, bool quiet, Reporter* reporter) {
  const long written = overwrite(file, size);
  tellOverwrite(shown, quiet, written == size ? -1 : file.position(), reporter);

  // The pattern must reach the device before the name goes: the pages of a
  // file removed while still dirty are dropped without ever being written.
  const bool synced = file.sync();
  const int syncError = errno;
  const long long position = file.position();
  const bool closed = file.close();
  if (written == size && position != size) {
    tell(reporter, "\nfailed to erase %s at position %lld\n", shown.c_str(), position);
  } else if (written == size && (!synced || !closed)) {
    tell(reporter, "\nfailed to erase %s: %s\n", shown.c_str(), std::strerror(synced ? errno : syncError));
  }
  if (written != size || position != size || !synced || !closed) {
    // Removed now, the bytes not overwritten would stay in free blocks,
    // out of reach of another try.
    tell(reporter, "%s is kept\n", shown.c_str());
    return false;
  }
  return true;
}

}  // namespace

EraseOutcome eraseSingleFile(const char* name, long long& total, bool quiet, Env& env, Reporter* reporter) {
  FileInfo info;
  // A directory cannot be opened for update; refusing it here also keeps an
  // empty one from being removed.
  if (!env.fileInfo(name, &info) || info.directory) {
    cannotOpen(name, info.directory ? EISDIR : errno, reporter);
    return EraseOutcome::notOpened;
  }
  const long size = static_cast<long>(info.size);
  const std::string shown = printableName(name);

  if (size > 0) {
    std::unique_ptr<WritableFile> file = env.openForUpdate(name);
    if (!file) {
      cannotOpen(name, errno, reporter);
      return EraseOutcome::notOpened;
    }
    if (!overwriteToDevice(*file, shown, size, quiet, reporter)) return EraseOutcome::failed;
  }

  if (!env.removeFile(name)) {
    tell(reporter, "failed to remove %s\n", shown.c_str());
    return EraseOutcome::failed;
  }
  total += size;
  return EraseOutcome::removed;
}

}  // namespace vexlor
