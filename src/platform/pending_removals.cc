#include "platform/pending_removals.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace vexlor {
namespace {

// free -> writing (the owner copies the name) -> armed -> free (forgotten),
// or armed -> removing (a signal's handler) for good.
enum SlotState : int { slotFree = 0, slotWriting = 1, slotArmed = 2, slotRemoving = 3 };

struct Slot {
  std::atomic<int> state{slotFree};
  char name[kLongestPendingName];
};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

Slot slots[kPendingRemovalSlots];

// Set by the handler before it walks the table: a name reserved after the
// walk passed its slot is never created (see programEnding()).
std::atomic<bool> ending{false};

// Some hundred milliseconds of a busy loop.
constexpr long kReservedWaitSpins = 200'000'000;

}  // namespace

int reservePendingRemoval(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length >= kLongestPendingName) return -1;
  for (int i = 0; i < kPendingRemovalSlots; ++i) {
    Slot& slot = slots[i];
    int expected = slotFree;
    if (!slot.state.compare_exchange_strong(expected, slotWriting, std::memory_order_acquire)) continue;
    std::memcpy(slot.name, path, length + 1);
    return i;
  }
  return -1;
}

void armPendingRemoval(int slot) {
  if (slot < 0 || slot >= kPendingRemovalSlots) return;
  slots[slot].state.store(slotArmed, std::memory_order_release);
}

int registerPendingRemoval(const char* path) {
  const int slot = reservePendingRemoval(path);
  armPendingRemoval(slot);
  return slot;
}

void forgetPendingRemoval(int slot) {
  if (slot < 0 || slot >= kPendingRemovalSlots) return;
  // A handler that took the slot meanwhile removes the name itself, and the
  // slot stays taken: the program is ending.
  int expected = slotArmed;
  if (slots[slot].state.compare_exchange_strong(expected, slotFree, std::memory_order_release)) return;
  expected = slotWriting;
  slots[slot].state.compare_exchange_strong(expected, slotFree, std::memory_order_release);
}

bool programEnding() { return ending.load(); }

void removePendingFromSignal() {
  ending.store(true);
  for (Slot& slot : slots) {
    // A file being created on another thread: its creation is one system
    // call, so the wait is short; the bound keeps a hung file system from
    // holding the program's end.
    for (long spins = 0; spins < kReservedWaitSpins && slot.state.load(std::memory_order_acquire) == slotWriting;
         ++spins) {
    }
    int expected = slotArmed;
    if (slot.state.compare_exchange_strong(expected, slotRemoving, std::memory_order_acquire)) {
      unlink(slot.name);
    }
  }
}

}  // namespace vexlor
