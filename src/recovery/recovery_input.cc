/*
 * Keeps a sliding window of the container in one buffer, extended at the back by have() and cut at
 * the front by release(). Either may move the bytes, so a pointer from at() must not be kept
 * across them.
 */
#include "recovery/recovery_input.h"

#include <algorithm>
#include <cstring>

#include "crypto/secure_zero.h"

namespace vexlor {

RecoveryInput::~RecoveryInput() {
  if (!bytes_.empty()) secureZero(bytes_.data(), bytes_.size());
}

std::int64_t RecoveryInput::have(std::int64_t at, std::int64_t length) {
  while (end() < at + length && !ended_) fill(at + length - end());
  return std::clamp<std::int64_t>(end() - at, 0, length);
}

bool RecoveryInput::holds(std::int64_t offset, const std::uint8_t* text, int length) {
  return have(offset, length) == length && std::memcmp(at(offset), text, static_cast<std::size_t>(length)) == 0;
}

void RecoveryInput::release(std::int64_t offset) {
  if (offset <= start_) return;
  const std::size_t drop = static_cast<std::size_t>(std::min(offset, end()) - start_);
  skip_ += drop;
  start_ += static_cast<std::int64_t>(drop);
  // Moves the rest down only once it is smaller than the released part, which bounds the copying:
  // with 600 of 1000 bytes released, 400 move.
  if (skip_ > bytes_.size() - skip_) {
    const std::size_t live = bytes_.size() - skip_;
    std::memmove(bytes_.data(), bytes_.data() + skip_, live);
    bytes_.resize(live);
    skip_ = 0;
  }
}

void RecoveryInput::fill(std::int64_t wanted) {
  const std::size_t chunk = static_cast<std::size_t>(std::max<std::int64_t>(wanted, 1 << 18));
  const std::size_t had = bytes_.size();
  bytes_.resize(had + chunk);
  const std::int32_t got = source_.read(bytes_.data() + had, static_cast<int>(chunk));
  const std::size_t kept = got > 0 ? static_cast<std::size_t>(got) : 0;
  bytes_.resize(had + kept);
  // A short read counts as the end of the input, and so does a failed one, which adds no bytes.
  if (kept < chunk) ended_ = true;
}

}  // namespace vexlor
