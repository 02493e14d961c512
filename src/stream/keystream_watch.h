// KeystreamWatch: a wait for keystream spent polling instead of asleep, for
// as long as the keystream thread is seen to make it.
//
// Waking a sleeper costs the keystream thread, the one serial chain of a
// keyed run, a system call and on a virtual machine often an interrupt to
// another CPU; a poll costs only the waiter's own CPU.  Where threads
// outnumber the CPUs the keystream can stand still while the waiter polls
// (its thread not running, or waiting for room): a watch in which no piece
// comes for about two pieces' time gives up, and the waiter then sleeps
// through its next waits instead, twice as many after each such watch, at
// most 64.  Recovery's workers watch for their next job the same way
// (CheckAhead), where the waker is the reader, the walk's one thread.
//
// Ownership: one per waiting thread; it holds only that thread's backoff.
#ifndef VEXLOR_STREAM_KEYSTREAM_WATCH_H_
#define VEXLOR_STREAM_KEYSTREAM_WATCH_H_

#include <algorithm>
#include <cstdint>

#include "platform/cpu_relax.h"
#include "stream/keystream_ring.h"

namespace vexlor {

class KeystreamWatch {
 public:
  // Whether this wait is one to sleep through after a still watch; counts it.
  bool sleepsThisTime() {
    if (skip_ == 0) return false;
    --skip_;
    return true;
  }

  // Polls until came() or the ring's keystream stands still; whether it came.
  template <class Came>
  bool watch(const KeystreamRing& ring, Came came) {
    return watchWhileMoving([&] { return ring.produced(); }, came);
  }

  // The same for a count other than the ring's that moves while what is
  // awaited is on its way (the jobs of a queue, say).
  template <class Progress, class Came>
  bool watchWhileMoving(Progress progress, Came came) {
    if (pollWhileMoving(progress, came)) {
      backoff_ = 0;
      return true;
    }
    backoff_ = std::min(std::max(2 * backoff_, 1), kLongestBackoff);
    skip_ = backoff_;
    return false;
  }

 private:
  // Each poll takes some tens of nanoseconds: about two pieces' time.
  static constexpr int kStillPolls = 1 << 12;
  static constexpr int kLongestBackoff = 64;

  template <class Progress, class Came>
  static bool pollWhileMoving(Progress progress, Came came) {
    std::int64_t seen = progress();
    for (int still = 0; still < kStillPolls; ++still) {
      cpuRelax();
      if (came()) return true;
      const std::int64_t now = progress();
      if (now != seen) {
        seen = now;
        still = 0;
      }
    }
    return false;
  }

  int backoff_ = 0;  // waits slept through after the last still watch
  int skip_ = 0;     // of those, still to come
};

}  // namespace vexlor

#endif  // VEXLOR_STREAM_KEYSTREAM_WATCH_H_
