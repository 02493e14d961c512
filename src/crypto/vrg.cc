/*
 * Mixes seed data into a pool through a digest and draws pseudo-random bytes from it. Seeding
 * chains digests over the input and the pool and XORs the results back into the pool; drawing
 * hands out bytes 8 to 15 of the current digest and stirs the pool again once these are used up.
 * Both advance the same write position, and filled_ bounds the positions that draws cycle through.
 */
#include "crypto/vrg.h"

#include <algorithm>
#include <cstdint>

#include "crypto/secure_zero.h"
#include "platform/console.h"
#include "platform/env.h"

namespace vexlor {

VRG::VRG(Env* env) : env_(env != nullptr ? env : Env::Default()) {}

void VRG::useEnv(Env* env) { env_ = env != nullptr ? env : Env::Default(); }

void VRG::seed() {
  // Bytes 0 to 3 take the clock, 4 and 5 the process id, 6 to 11 random data, and 12 to 15 the low
  // 32 bits of this block's own address.
  std::uint8_t block[16] = {};
  const auto now = static_cast<std::uint32_t>(getCurrentTime(*env_));
  const auto pid = static_cast<std::uint32_t>(env_->processId());
  const auto where = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(block));
  for (int k = 0; k < 4; ++k) block[k] = static_cast<std::uint8_t>(now >> (8 * k));
  block[4] = static_cast<std::uint8_t>(pid);
  block[5] = static_cast<std::uint8_t>(pid >> 8);
  // Clock and process id are guessable; these six bytes are not.  A failing
  // random device leaves zeros, which the rest of the block still seeds around.
  (void)env_->readRandom(block + 6, 6);
  for (int k = 0; k < 4; ++k) block[12 + k] = static_cast<std::uint8_t>(where >> (8 * k));
  seed(block, sizeof block);
  secureZero(block, sizeof block);
}

// Reading continues at the pool's start past wrap: p = 12, n = 8 and wrap = 16 feed bytes 12 to
// 15, then 0 to 3.
void VRG::feedPool(int p, int n, int wrap) {
  if (p >= wrap) p = 0;  // the position sits exactly at the wrap point
  const int first = std::min(n, wrap - p);
  digest_.update(pool_ + p, first);
  if (first < n) digest_.update(pool_, n - first);
}

void VRG::seed(const void* data, int length) {
  // Marks the output bytes as spent, so the next draw stirs the pool before returning anything.
  outIndex_ = 8;
  int p = writePos_;
  writePos_ += length;
  if (writePos_ > kPoolLength) {
    writePos_ %= kPoolLength;
    filled_ = kPoolLength;
  } else if (filled_ < kPoolLength && writePos_ > filled_) {
    filled_ = writePos_;
  }
  const auto* in = static_cast<const std::uint8_t*>(data);
  for (int done = 0; done < length; done += 16) {
    const int n = std::min(16, length - done);
    if (current_ == nullptr) current_ = digest_.digest();
    digest_.update(current_, 16);
    feedPool(p, n, kPoolLength);
    digest_.update(in + done, n);
    current_ = digest_.digest();
    for (int k = 0; k < n; ++k) {
      if (p > kPoolLength - 1) p = 0;
      pool_[p++] ^= current_[k];
    }
  }
}

std::uint8_t VRG::getRandomByte() {
  // A draw before any seeding: seed rather than read a digest there is not.
  if (filled_ == 0) seed();
  if (outIndex_ < 8) return current_[8 + outIndex_++];
  int p = writePos_;
  const int f = filled_;
  writePos_ += 8;
  if (writePos_ > f) writePos_ %= f;
  for (int round = 0; round < 8; ++round) {
    digest_.update(current_ + 8, 8);
    feedPool(p, 8, f);
    current_ = digest_.digest();
    for (int k = 0; k < 8; ++k) {
      if (p >= f) p = 0;
      // The pool takes bytes 0 to 7 of the digest, while callers get bytes from 8 on.
      pool_[p++] ^= current_[k];
    }
  }
  // Byte 8 is returned right here, so the next draw starts at current_[9].
  outIndex_ = 1;
  return current_[8];
}

void VRG::getRandomData(void* buffer, int length) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (int k = 0; k < length; ++k) out[k] = getRandomByte();
}

std::uint32_t VRG::getRandomLong() {
  std::uint32_t value = 0;
  for (int k = 0; k < 8; ++k) value = (value << 8) | getRandomByte();
  return value;
}

}  // namespace vexlor
