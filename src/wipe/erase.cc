// Overwriting a file in place with the VOID pattern, then removing it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/vexlor.h"

namespace vexlor {
namespace {

constexpr long kEraseChunk = 50000;
constexpr unsigned char kFill = 0xEE;
constexpr char kMark[4] = {'V', 'O', 'I', 'D'};

}  // namespace

int Vexlor::eraseSingleFile(const char* name, long long& total) {
  struct stat st;
  // A directory cannot be opened for update; refusing it here also keeps an
  // empty one from being removed.
  if (stat(name, &st) != 0 || S_ISDIR(st.st_mode)) return errorOpenFile(name, "target");
  const long size = static_cast<long>(st.st_size);

  if (size > 0) {
    std::FILE* f = std::fopen(name, "r+b");
    if (f == nullptr) return errorOpenFile(name, "target");
    if (!quiet) std::printf("del %s", name);

    std::vector<unsigned char> buffer(kEraseChunk, kFill);
    long written = 0;
    while (written < size) {
      const long chunk = std::min(kEraseChunk, size - written);
      std::memcpy(buffer.data(), kMark, std::min<long>(4, chunk));
      if (chunk > 3) std::memcpy(buffer.data() + chunk - 4, kMark, 4);
      if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(chunk), f) !=
          static_cast<std::size_t>(chunk)) {
        std::printf("\nfailed to erase %s at position %ld\n", name, std::ftell(f));
        break;
      }
      written += chunk;
    }
    total += written;
    if (!quiet) std::putchar('\n');

    // The pattern must reach the device before the name goes: the pages of a
    // file removed while still dirty are dropped without ever being written.
    const bool flushed = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    const long position = std::ftell(f);
    const bool closed = std::fclose(f) == 0;
    if (position != size || !flushed || !closed) {
      std::printf("\nfailed to erase %s at position %ld\n", name, position);
    }
  }

  if (unlink(name) != 0) std::printf("failed to remove %s\n", name);
  return 0;
}

}  // namespace vexlor
