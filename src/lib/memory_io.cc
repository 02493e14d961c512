#include "lib/memory_io.h"

#include <algorithm>
#include <cstring>

#include "crypto/secure_zero.h"

namespace vexlor {

Status BlockSource::read(std::uint8_t* buffer, std::size_t capacity, std::size_t* got) {
  const std::size_t n = std::min(capacity, size_ - at_);
  if (n != 0) std::memcpy(buffer, data_ + at_, n);
  at_ += n;
  *got = n;
  return Status::Ok();
}

void wipeVector(std::vector<std::uint8_t>& bytes) {
  if (!bytes.empty()) secureZero(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace vexlor
