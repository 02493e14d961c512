/*
 * Fills the 112 mixed bytes by one of two routes with equal results: SSE2 lanes, compiled only for
 * x86-64 and chosen at run time, or a byte loop.
 */
#include "crypto/key_mix.h"

#include <cstring>

#include "crypto/crypto_paths.h"

#if !defined(VEXLOR_PORTABLE_CRYPTO) && defined(__x86_64__)
#include "crypto/key_mix_lanes.h"
#define VEXLOR_HAVE_SSE2_MIX 1
#endif

namespace vexlor {
namespace {


#ifdef VEXLOR_HAVE_SSE2_MIX

void mixSse2(const std::uint8_t k[16], const std::uint8_t h[20], std::uint8_t m[112]) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h));
  std::uint32_t tail;
  // Only four bytes of h are left here, so a 16-byte load would read past its end.
  std::memcpy(&tail, h + 16, 4);
  mix_lanes::mixAll(x, y, _mm_cvtsi32_si128(static_cast<int>(tail)), m);
}

#endif  // VEXLOR_HAVE_SSE2_MIX

}  // namespace

// m must not overlap k or h, which are read again for each 16-byte row.
void mixAllOperationsPortable(const std::uint8_t k[16], const std::uint8_t h[20],
                              std::uint8_t m[112]) {
  for (int op = 0; op < 7; ++op) {
    std::uint8_t* out = m + 16 * op;
    // The terms are XORed in, so the row has to start at zero.
    std::memset(out, 0, 16);
    // 20 terms into 16 bytes: out[0..3] receive two each.
    for (int i = 0; i < 20; ++i) out[i % 16] ^= keyMixTerm(k[i % 16], h[i], op);
  }
}

void mixAllOperations(const std::uint8_t k[16], const std::uint8_t h[20], std::uint8_t m[112]) {
#ifdef VEXLOR_HAVE_SSE2_MIX
  if (cryptoPaths().vectorMix) {
    mixSse2(k, h, m);
    return;
  }
#endif
  mixAllOperationsPortable(k, h, m);
}

}  // namespace vexlor
