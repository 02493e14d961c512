/*
 * Turns off core dumps and pins memory in RAM. Locking and unlocking widen a byte range to whole
 * pages by the same rounding, so both reach the same pages. LockedBlock maps pages of its own, and
 * its destructor wipes them before unlocking and unmapping.
 */
#include "platform/secure_memory.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>

namespace vexlor {
namespace {

std::size_t pageSize() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// The whole pages that the range touches.
void pageRange(const void* data, std::size_t n, void** start, std::size_t* length) {
  const std::size_t page = pageSize();
  // The masks need a power-of-two page size. With 4096-byte pages, 100 bytes at 0x1FF0 give 0x1000
  // to 0x3000, two pages.
  const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + n + page - 1) & ~(page - 1);
  *start = reinterpret_cast<void*>(begin);
  *length = end - begin;
}

// Stores the compiler may not drop, though the block is unmapped right after.
void wipe(char* p, std::size_t n) {
  volatile char* v = p;
  for (std::size_t k = 0; k < n; ++k) v[k] = 0;
}

}  // namespace

void forbidCoreDumps() {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

bool lockMemory(const void* data, std::size_t n) {
  if (n == 0) return true;
  void* start = nullptr;
  std::size_t length = 0;
  pageRange(data, n, &start, &length);
  return mlock(start, length) == 0;
}

void unlockMemory(const void* data, std::size_t n) {
  if (n == 0) return;
  void* start = nullptr;
  std::size_t length = 0;
  pageRange(data, n, &start, &length);
  munlock(start, length);
}

LockedBlock::LockedBlock(std::size_t n) {
  const std::size_t page = pageSize();
  // Rounded up to whole pages: 5000 bytes take 8192 with 4096-byte pages, and 0 leaves data()
  // null.
  const std::size_t length = (n + page - 1) / page * page;
  if (length == 0) return;
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  // Never part of a core file, and not handed to a child that forks.
  madvise(p, length, MADV_DONTDUMP);
  madvise(p, length, MADV_DONTFORK);
  // The result is ignored: a refused lock still leaves a usable block.
  mlock(p, length);
  data_ = static_cast<char*>(p);
  size_ = n;
  mapped_ = length;
}

LockedBlock::~LockedBlock() {
  if (data_ == nullptr) return;
  // Covers the whole mapping, past size_ too, while any lock still holds.
  wipe(data_, mapped_);
  munlock(data_, mapped_);
  munmap(data_, mapped_);
}

}  // namespace vexlor
