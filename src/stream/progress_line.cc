// The rate of a whole run.
#include "stream/progress_line.h"

#include "platform/console.h"

namespace vexlor {

long long kilobytesPerSecond(Env& env, long long bytes, long long start) {
  // Counted in whole seconds, a run of 14 ms would show the rate of a run of
  // a second, and one of 3.9 s that of one of 3 s.
  long long ms = getCurrentTime(env) - start;
  if (ms < 1) ms = 1;
  const long long kilobytes = bytes >> 10;
  // In two steps, so that no product can overflow.
  return kilobytes / ms * 1000 + kilobytes % ms * 1000 / ms;
}

}  // namespace vexlor
