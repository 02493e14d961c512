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

}  // namespace

int registerPendingRemoval(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length >= kLongestPendingName) return -1;
  for (int i = 0; i < kPendingRemovalSlots; ++i) {
    Slot& slot = slots[i];
    int expected = slotFree;
    if (!slot.state.compare_exchange_strong(expected, slotWriting, std::memory_order_acquire)) continue;
    std::memcpy(slot.name, path, length + 1);
    slot.state.store(slotArmed, std::memory_order_release);
    return i;
  }
  return -1;
}

void forgetPendingRemoval(int slot) {
  if (slot < 0 || slot >= kPendingRemovalSlots) return;
  int expected = slotArmed;
  // A handler that took the slot meanwhile removes the name itself, and the
  // slot stays taken: the program is ending.
  slots[slot].state.compare_exchange_strong(expected, slotFree, std::memory_order_release);
}

void removePendingFromSignal() {
  for (Slot& slot : slots) {
    int expected = slotArmed;
    if (slot.state.compare_exchange_strong(expected, slotRemoving, std::memory_order_acquire)) {
      unlink(slot.name);
    }
  }
}

}  // namespace vexlor
