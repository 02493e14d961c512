// VRG: the program's only source of random bytes.
//
// A pool generator on one running MD5 that is never reset: seed material is
// stirred into a 1023-byte pool through the digest, and output bytes are
// taken from digests of the pool.  Only the second half of each digest is
// handed out and only the first half goes back into the pool, so output never
// reveals pool contents.  The engine owns one VRG for the whole run and seeds
// it again and again with the clock (and with the key presses of the pass
// phrase entry); every no-argument seed() also mixes in six bytes from the
// operating system's random source.
#ifndef VEXLOR_CRYPTO_VRG_H_
#define VEXLOR_CRYPTO_VRG_H_

#include <cstdint>

#include "crypto/md5.h"

namespace vexlor {

class Env;

class VRG {
 public:
  static constexpr int kPoolLength = 1023;

  // Seeds from `env`'s clock, process id and random device; null: the
  // POSIX services.  Not owned.
  explicit VRG(Env* env = nullptr);
  ~VRG() = default;  // the member digest wipes its own state

  VRG(const VRG&) = delete;
  VRG& operator=(const VRG&) = delete;

  // Stirs in a 16-byte block of the clock in milliseconds, the process id,
  // six bytes from getrandom() and the block's own address.
  void seed();
  // Stirs in `length` bytes (0 or more).  Pending output bytes are dropped.
  void seed(const void* data, int length);
  // Where the no-argument seed() takes its material from now on.
  void useEnv(Env* env);

  // The first seeding must come before the first draw.
  std::uint8_t getRandomByte();
  void getRandomData(void* buffer, int length);
  std::uint32_t getRandomLong();

  int writePosition() const { return writePos_; }
  int filled() const { return filled_; }
  const std::uint8_t* pool() const { return pool_; }

 private:
  // Feeds `n` pool bytes starting at `p` to the digest, wrapping at `wrap`.
  void feedPool(int p, int n, int wrap);

  Env* env_;
  VMD5 digest_;
  const std::uint8_t* current_ = nullptr;  // last result of digest_.digest()
  std::uint8_t pool_[kPoolLength] = {};
  int writePos_ = 0;
  int filled_ = 0;
  int outIndex_ = 0;  // output bytes of current_ handed out; 8 = refill due
};

}  // namespace vexlor

#endif  // VEXLOR_CRYPTO_VRG_H_
