/*
 * Lets engine code read and write records through the caller's Source and Sink, keeping the first
 * failure for later.
 */
#include "lib/record_adapters.h"

#include <cstddef>

#include "stream/result_code.h"

namespace vexlor {

std::int32_t SourceRecords::read(std::uint8_t* dest, int length) {
  std::size_t have = 0;
  const std::size_t want = length > 0 ? static_cast<std::size_t>(length) : 0;
  if (holdingAhead_ && want != 0) {
    dest[have++] = ahead_;
    holdingAhead_ = false;
  }
  while (have < want && !ended_) {
    std::size_t got = 0;
    Status s = source_.read(dest + have, want - have, &got);
    if (!s.ok()) {
      failure_ = std::move(s);
      // Bytes gathered before the failure are still returned.
      got = 0;
    }
    if (got == 0) ended_ = true;
    have += got;
  }
  return static_cast<std::int32_t>(have);
}

bool SourceRecords::atEnd() {
  if (holdingAhead_) return false;
  if (ended_) return true;
  // holdingAhead_ is false here, so read() goes to the source instead of returning ahead_ itself.
  holdingAhead_ = read(&ahead_, 1) == 1;
  return !holdingAhead_;
}

int SinkRecords::write(const std::uint8_t* data, int length) {
  // After one failure the sink is not called again.
  if (!failure_.ok()) return resultFailed;
  if (length <= 0) return 0;
  Status s = sink_.write(data, static_cast<std::size_t>(length));
  if (s.ok()) return 0;
  failure_ = std::move(s);
  return resultFailed;
}

}  // namespace vexlor
