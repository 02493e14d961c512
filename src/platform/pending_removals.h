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
// Takes a slot for `path` before the file is created, and armPendingRemoval()
// arms it once the file is there.  A signal's handler that finds the slot
// taken waits for it to be armed or given back, so that a file another
// thread is creating while the signal ends the program is removed too.
// The calling thread must hold the ending signals blocked from here to
// the arming.  -1 as registerPendingRemoval().
int reservePendingRemoval(const char* path);
void armPendingRemoval(int slot);
// Whether a signal's handler has begun to remove the names: asked after a
// reservation, before the file is created.  When it has, the file must not
// be created, since the handler's walk may have passed its slot already.
bool programEnding();
// The slot's name is no longer removed by a signal (it was renamed or
// removed, or never created) and the slot is free again.  Nothing to do for
// -1.  Safe from any thread; only the slot's owner calls it.
void forgetPendingRemoval(int slot);
// Removes every registered name, from a signal handler: only
// async-signal-safe calls.  Each name is removed once; a slot emptied this
// way stays taken, since the program is ending.  A reserved slot is waited
// for, a bounded while.
void removePendingFromSignal();

}  // namespace vexlor

#endif  // VEXLOR_PLATFORM_PENDING_REMOVALS_H_
