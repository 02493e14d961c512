// OnOneCpu: keeps the calling thread, and every thread it starts, on one of
// the CPUs it may use while the object lives, so that a thread that polls
// for another's work finds it not running.
#ifndef VEXLOR_TESTS_SUPPORT_ONE_CPU_H_
#define VEXLOR_TESTS_SUPPORT_ONE_CPU_H_

#include <sched.h>

namespace vexlor::testing {

class OnOneCpu {
 public:
  OnOneCpu() {
    pinned_ = sched_getaffinity(0, sizeof before_, &before_) == 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && pinned_; ++cpu) {
      if (!CPU_ISSET(cpu, &before_)) continue;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
      break;
    }
  }
  ~OnOneCpu() {
    if (pinned_) sched_setaffinity(0, sizeof before_, &before_);
  }
  OnOneCpu(const OnOneCpu&) = delete;
  OnOneCpu& operator=(const OnOneCpu&) = delete;
  bool pinned() const { return pinned_; }

 private:
  cpu_set_t before_;
  bool pinned_ = false;
};

}  // namespace vexlor::testing

#endif  // VEXLOR_TESTS_SUPPORT_ONE_CPU_H_
