// SHA-1 rounds on the SHA extensions, as inline pieces for the fused loops.
// Compiled only into functions that carry the "sha,sse4.1" target attribute;
// callers check cryptoPaths().shaExtensions first.  Internal to the crypto
// code.
//
// State: `abcd` holds H0 in its highest lane down to H3 in its lowest; `e`
// holds H4 in its highest lane.  Message groups are the 16-byte quarters of a
// block with their bytes reversed, so that W[4g] sits in the highest lane.
#ifndef VEXLOR_CRYPTO_SHA1_SHANI_H_
#define VEXLOR_CRYPTO_SHA1_SHANI_H_

#ifdef __x86_64__
#include <immintrin.h>

#include <cstdint>

#define VX_SHANI_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace vexlor::shani {

VX_SHANI_TARGET inline __m128i byteReverse() {
  return _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
}

VX_SHANI_TARGET inline void loadState(const std::uint32_t state[5], __m128i& abcd, __m128i& e) {
  abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
}

VX_SHANI_TARGET inline void storeState(std::uint32_t state[5], __m128i abcd, __m128i e) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}

// One block as 20 groups of four rounds.  The fused loops expand the same
// steps one group at a time (VX_SHANI_GROUP) between their other work.
struct Block {
  __m128i w[4];    // ring of message groups: group g lives in w[g & 3]
  __m128i abcd;    // running state
  __m128i e;       // E for the next group (prepared by the previous one)
  __m128i eNext;   // the state before the latest group, whose A becomes E
  __m128i abcd0;   // state at the start of the block
  __m128i e0;
};

}  // namespace vexlor::shani

// Group g (a literal 0 to 19) of the block in `blk` whose 64 bytes are at
// `src`.  Group g needs message group g; groups 4 to 19 compute theirs from
// the four before, and each of the first sixteen also prepares its part of the
// group four ahead.
#define VX_SHANI_GROUP(blk, src, g)                                                        \
  do {                                                                                     \
    if ((g) < 4) {                                                                         \
      (blk).w[(g) & 3] = _mm_shuffle_epi8(                                                 \
          _mm_loadu_si128(reinterpret_cast<const __m128i*>((src) + 16 * (g))),             \
          ::vexlor::shani::byteReverse());                                                 \
    } else {                                                                               \
      (blk).w[(g) & 3] = _mm_sha1msg2_epu32((blk).w[(g) & 3], (blk).w[((g) + 3) & 3]);     \
    }                                                                                      \
    if ((g) == 0) {                                                                        \
      (blk).abcd0 = (blk).abcd;                                                            \
      (blk).e0 = (blk).e;                                                                  \
      (blk).e = _mm_add_epi32((blk).e, (blk).w[0]);                                        \
    } else {                                                                               \
      (blk).e = _mm_sha1nexte_epu32((blk).eNext, (blk).w[(g) & 3]);                        \
    }                                                                                      \
    (blk).eNext = (blk).abcd;                                                              \
    (blk).abcd = _mm_sha1rnds4_epu32((blk).abcd, (blk).e, (g) / 5);                        \
    /* prepare group g + 4 from groups g .. g + 3 as they become known */                 \
    if ((g) >= 1 && (g) <= 16) {                                                           \
      (blk).w[((g) - 1) & 3] = _mm_sha1msg1_epu32((blk).w[((g) - 1) & 3], (blk).w[(g) & 3]); \
    }                                                                                      \
    if ((g) >= 2 && (g) <= 17) {                                                           \
      (blk).w[((g) - 2) & 3] = _mm_xor_si128((blk).w[((g) - 2) & 3], (blk).w[(g) & 3]);    \
    }                                                                                      \
    if ((g) == 19) {                                                                       \
      (blk).e = _mm_sha1nexte_epu32((blk).eNext, (blk).e0);                                \
      (blk).abcd = _mm_add_epi32((blk).abcd, (blk).abcd0);                                 \
    }                                                                                      \
  } while (0)

#endif  // __x86_64__

#endif  // VEXLOR_CRYPTO_SHA1_SHANI_H_
