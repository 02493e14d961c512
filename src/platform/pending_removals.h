// The names removed when a signal ends the program: every output that is
// still being written under its temporary name, by any writer on any thread.
//
// A fixed table of kPendingRemovalSlots names, each up to
// kLongestPendingName bytes, allocated with the program, so that a signal
// handler can walk it: each slot's state is a lock-free atomic, a name is
// written before its slot is armed and never changed while armed, and the
// handler claims a slot before it reads the name, so the owner cannot reuse
// it under the handler's feet.  Beyond the bound (more outputs in the making
// at once than there are slots, or a longer name) a name is not registered:
// its writer still removes it on every failure, only a signal that ends the
// program then leaves it behind.
#ifndef VEXLOR_PLATFORM_PENDING_REMOVALS_H_
#define VEXLOR_PLATFORM_PENDING_REMOVALS_H_

#include <cstddef>

namespace vexlor {

constexpr int kPendingRemovalSlots = 64;
// PATH_MAX, its terminating zero included.
constexpr std::size_t kLongestPendingName = 4096;

// Arms a slot for `path`; the slot's number, for forgetPendingRemoval().
// -1 when every slot is in use or the name is too long; nothing is
// registered then.  Safe from any thread.
int registerPendingRemoval(const char* path);
// The slot's name is no longer removed by a signal (it was renamed or
// removed) and the slot is free again.  Nothing to do for -1.  Safe from any
// thread; only the slot's owner calls it.
void forgetPendingRemoval(int slot);
// Removes every registered name, from a signal handler: only
// async-signal-safe calls.  Each name is removed once; a slot emptied this
// way stays taken, since the program is ending.
void removePendingFromSignal();

}  // namespace vexlor

#endif  // VEXLOR_PLATFORM_PENDING_REMOVALS_H_
