// The thread counts (threads:N) that the multi-threaded paths are checked
// on: every layout of the record work (the calling thread alone, one worker
// beside it, then a keystream thread beside two workers or more), each
// count a machine of up to eight CPUs takes and one past it, and one far
// beyond.
#ifndef VEXLOR_TESTS_SUPPORT_THREAD_COUNTS_H_
#define VEXLOR_TESTS_SUPPORT_THREAD_COUNTS_H_

#include <vector>

namespace vexlor::testing {

inline const std::vector<int>& threadCounts() {
  static const std::vector<int> counts = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16};
  return counts;
}

}  // namespace vexlor::testing

#endif  // VEXLOR_TESTS_SUPPORT_THREAD_COUNTS_H_
