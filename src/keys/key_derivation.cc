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

int deriveKey(const std::uint8_t* secret, int secretLength, std::uint8_t* out, int outLength,
              std::int32_t* iterations, std::int32_t maximum, std::int32_t minimumTime,
              bool chatty) {
  std::uint8_t k[32] = {};  // 0..15 latest MD5, 16..31 MD5 of the final step
  std::uint8_t h[40] = {};  // 0..19 latest SHA-1, 20..39 SHA-1 of the final step
  std::uint8_t m[kMixLength] = {};
  // Both digests are fed the same bytes, so they run side by side, and the
  // seven mixes (mathHash with operations 0 to 6) are computed together.
  VDualDigest digests;
  // Every byte here follows from the secret.  The pages stay locked after
  // the call: they are the same stack pages at every call, and unlocking
  // them could unlock a caller's data that shares them.
  lockMemory(k, sizeof k);
  lockMemory(h, sizeof h);
  lockMemory(m, sizeof m);
  lockMemory(&digests, sizeof digests);
  digests.update(secret, secretLength);
  digests.digests(k, h);

  auto mix = [&] { mixAllOperations(k, h, m); };
  auto feed = [&](std::uint8_t* md5Out, std::uint8_t* sha1Out) {
    digests.update(m, kMixLength);
    digests.update(secret, secretLength);
    digests.digests(md5Out, sha1Out);
  };

  const bool timed = minimumTime != 0;
  const std::int64_t start = getCurrentTime();
  std::int32_t n = 0;
  for (;;) {
    if (timed) {
      if (n >= maximum) break;
      if (n >= *iterations && getCurrentTime() - start >= minimumTime) break;
    } else {
      if (chatty && n > 0 && n % 1000 == 0) {
        std::printf("hashing... (%d) \r", n);
        std::fflush(stdout);
      }
      if (n >= *iterations) break;
    }
    mix();
    feed(k, h);
    ++n;
  }
  if (chatty && n > 1) {
    std::printf("hashed %d iterations in %lld msec\n", n,
                static_cast<long long>(getCurrentTime() - start));
  }
  *iterations = n;

  mix();
  feed(k + 16, h + 20);
  int result = 0;
  if (outLength < 16 || outLength > 32) {
    std::printf("kfs: illegal keysize %d\n", outLength);
    result = 1;
  } else {
    for (int i = 0; i < outLength; ++i) out[i] = static_cast<std::uint8_t>(k[i] ^ h[i]);
  }
  secureZero(k, sizeof k);
  secureZero(h, sizeof h);
  secureZero(m, sizeof m);
  return result;
}

}  // namespace vexlor
