/*
 * Reads are cut to a shared end offset that starts at INT64_MAX and only ever moves down, without
 * a lock.
 */
#include "stream/shared_input.h"

#include <cstddef>

namespace vexlor {

int SharedInput::read(std::uint8_t* dest, int length, std::int64_t offset) {
  if (length <= 0 || offset < 0) return 0;
  const std::int64_t end = end_.load(std::memory_order_acquire);
  if (offset >= end) return 0;
  const std::int64_t wanted = end - offset < length ? end - offset : length;
  const long got = file_.readAt(dest, static_cast<std::size_t>(wanted), offset);
  const std::int64_t counted = got > 0 ? got : 0;
  if (counted < wanted) {
    // Lowers the end to here unless an earlier offset ended it already.
    std::int64_t seen = end;
    const std::int64_t stop = offset + counted;
    // A failed exchange reloads seen, so the loop gives up once another thread has set a lower
    // end: with stop 500 and seen 300, 300 stays.
    while (stop < seen && !end_.compare_exchange_weak(seen, stop, std::memory_order_acq_rel)) {
    }
  }
  return static_cast<int>(counted);
}

}  // namespace vexlor
