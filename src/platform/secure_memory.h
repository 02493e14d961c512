// Keeping secrets out of core dumps and swap.
//
// A pass phrase or a key that reaches a core file or a swap device outlives
// the run and can be read by whoever gets that file or disk.  The process
// therefore gives up core dumps before any secret exists, and the memory
// that holds secrets is locked into RAM where the limit for locked memory
// allows it.  Locking is best effort: a refusal costs the protection from
// swap, never the run.
#ifndef VEXLOR_PLATFORM_SECURE_MEMORY_H_
#define VEXLOR_PLATFORM_SECURE_MEMORY_H_

#include <cstddef>

namespace vexlor {

// Sets the core file size limit to 0 and marks the process not dumpable, so
// that no core file is written and no other process of the same user can
// attach to it or read its memory through /proc.  Call it first thing.
void forbidCoreDumps();

// Locks the pages that hold [data, data + n) into RAM; false when the system
// refused (the limit for locked memory, or no privilege).
bool lockMemory(const void* data, std::size_t n);
// Undoes lockMemory for the pages of the range.  Pages are locked as a
// whole, so this also unlocks other data that shares them.
void unlockMemory(const void* data, std::size_t n);

// A block of memory on pages of its own, locked where that is allowed and
// wiped before it is given back.  For secrets whose size is known only at
// run time, such as a pass phrase from the command line.
class LockedBlock {
 public:
  // Zero-filled; data() is null when no memory could be had.
  explicit LockedBlock(std::size_t n);
  ~LockedBlock();
  LockedBlock(const LockedBlock&) = delete;
  LockedBlock& operator=(const LockedBlock&) = delete;

  char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;
};

}  // namespace vexlor

#endif  // VEXLOR_PLATFORM_SECURE_MEMORY_H_
