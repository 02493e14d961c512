#include "keys/key_derivation.h"

#include <cstdio>
#include <cstring>

#include "crypto/dual_digest.h"
#include "crypto/key_mix.h"
#include "crypto/secure_zero.h"
#include "platform/console.h"
#include "platform/secure_memory.h"

namespace vexlor {
namespace {

constexpr int kOperations = 7;
constexpr int kMixLength = 16 * kOperations;

}  // namespace

bool mixDigests(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, int operation) {
  std::memset(out, 0, 16);
  if (operation < 0 || operation >= kOperations) {
    std::printf("mathHash: illegal operation %d\n", operation);
    return false;
  }
  // 20 terms into 16 bytes: out[0..3] receive two each.
  for (int i = 0; i < 20; ++i) out[i % 16] ^= keyMixTerm(a[i % 16], b[i], operation);
  return true;
}

namespace {

// The running state of one derivation; wiped when it goes.
class Derivation {
 public:
  Derivation(const std::uint8_t* secret, int secretLength)
      : secret_(secret), secretLength_(secretLength) {
    // Every byte here follows from the secret.  The pages stay locked after
    // the call: they are the same stack pages at every call, and unlocking
    // them could unlock a caller's data that shares them.
    lockMemory(this, sizeof *this);
    // Both digests are fed the same bytes, so they run side by side, and the
    // seven mixes (mathHash with operations 0 to 6) are computed together.
    digests_.update(secret, secretLength);
    digests_.digests(k_, h_);
  }
  ~Derivation() {
    secureZero(k_, sizeof k_);
    secureZero(h_, sizeof h_);
    secureZero(m_, sizeof m_);
  }
  Derivation(const Derivation&) = delete;
  Derivation& operator=(const Derivation&) = delete;

  // One iteration: mix the latest digests, feed the mix and the secret.
  void step() { stepInto(k_, h_); }

  // The final step, kept beside the latest digests, and the key from both.
  int finish(std::uint8_t* out, int outLength) {
    stepInto(k_ + 16, h_ + 20);
    if (outLength < 16 || outLength > 32) {
      std::printf("kfs: illegal keysize %d\n", outLength);
      return 1;
    }
    for (int i = 0; i < outLength; ++i) out[i] = static_cast<std::uint8_t>(k_[i] ^ h_[i]);
    return 0;
  }

 private:
  void stepInto(std::uint8_t* md5Out, std::uint8_t* sha1Out) {
    mixAllOperations(k_, h_, m_);
    digests_.update(m_, kMixLength);
    digests_.update(secret_, secretLength_);
    digests_.digests(md5Out, sha1Out);
  }

  const std::uint8_t* secret_;
  int secretLength_;
  VDualDigest digests_;
  std::uint8_t k_[32] = {};  // 0..15 latest MD5, 16..31 MD5 of the final step
  std::uint8_t h_[40] = {};  // 0..19 latest SHA-1, 20..39 SHA-1 of the final step
  std::uint8_t m_[kMixLength] = {};
};

// At least `least` iterations, then on until `minimumTime` ms have passed,
// at most `maximum`.
std::int32_t runTimed(Derivation& d, std::int32_t least, std::int32_t maximum,
                      std::int32_t minimumTime, std::int64_t start) {
  std::int32_t n = 0;
  while (n < maximum && (n < least || getCurrentTime() - start < minimumTime)) {
    d.step();
    ++n;
  }
  return n;
}

// Exactly `count` iterations, showing the count every 1000 when chatty.
std::int32_t runCounted(Derivation& d, std::int32_t count, bool chatty) {
  std::int32_t n = 0;
  for (; n < count; ++n) {
    if (chatty && n > 0 && n % 1000 == 0) {
      std::printf("hashing... (%d) \r", n);
      std::fflush(stdout);
    }
    d.step();
  }
  if (chatty && n > 0 && n % 1000 == 0) {
    std::printf("hashing... (%d) \r", n);
    std::fflush(stdout);
  }
  return n;
}

}  // namespace

int deriveKey(const std::uint8_t* secret, int secretLength, std::uint8_t* out, int outLength,
              std::int32_t* iterations, std::int32_t maximum, std::int32_t minimumTime,
              bool chatty) {
  Derivation d(secret, secretLength);
  const std::int64_t start = getCurrentTime();
  const std::int32_t n = minimumTime != 0 ? runTimed(d, *iterations, maximum, minimumTime, start)
                                          : runCounted(d, *iterations, chatty);
  if (chatty && n > 1) {
    std::printf("hashed %d iterations in %lld msec\n", n,
                static_cast<long long>(getCurrentTime() - start));
  }
  *iterations = n;
  return d.finish(out, outLength);
}

}  // namespace vexlor
