// The seven byte mixes of the key derivation on sixteen SSE2 lanes, from
// digests already in vector registers.  x86-64 only; internal to the key
// mix and the derivation's fused finish.
#ifndef VEXLOR_CRYPTO_KEY_MIX_LANES_H_
#define VEXLOR_CRYPTO_KEY_MIX_LANES_H_

#include <emmintrin.h>

#include <cstdint>

namespace vexlor::mix_lanes {

// Each operation on sixteen byte lanes.  The two subtractions with a
// borrow rule are a plain difference whose bits are flipped where the
// minuend was the smaller: y - x - 1 is the complement of x - y.
inline __m128i add(__m128i x, __m128i y) {
  const __m128i sum = _mm_add_epi8(x, y);
  const __m128i noCarry = _mm_cmpeq_epi8(_mm_adds_epu8(x, y), sum);  // -1 where no carry
  return _mm_add_epi8(_mm_add_epi8(sum, _mm_set1_epi8(1)), noCarry);
}
inline __m128i product(__m128i x, __m128i y) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
  const __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
  const __m128i mask = _mm_set1_epi16(0xFF);
  const __m128i foldLo = _mm_xor_si128(_mm_and_si128(lo, mask), _mm_srli_epi16(lo, 8));
  const __m128i foldHi = _mm_xor_si128(_mm_and_si128(hi, mask), _mm_srli_epi16(hi, 8));
  return _mm_packus_epi16(foldLo, foldHi);
}
// x - y where x >= y, else y - x - 1.
inline __m128i borrowDifference(__m128i x, __m128i y) {
  const __m128i xAtLeastY = _mm_cmpeq_epi8(_mm_max_epu8(x, y), x);
  return _mm_xor_si128(_mm_sub_epi8(x, y), _mm_xor_si128(xAtLeastY, _mm_set1_epi8(-1)));
}

// The 112 mixed bytes of the MD5 digest `x` and the SHA-1 digest whose
// bytes 0..15 are `y` and 16..19 the low four lanes of `y2` (its other
// lanes are ignored).  h[16..19] meet k[0..3] and go into out bytes 0 to 3.
__attribute__((always_inline)) inline void mixAll(__m128i x, __m128i y, __m128i y2, std::uint8_t* m) {
  const __m128i low4 = _mm_cvtsi32_si128(-1);
  auto store = [&](int op, __m128i first, __m128i second) {
    const __m128i v = _mm_xor_si128(first, _mm_and_si128(second, low4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(m + 16 * op), v);
  };
  store(0, add(x, y), add(x, y2));
  store(1, _mm_xor_si128(x, y), _mm_xor_si128(x, y2));
  store(2, product(x, y), product(x, y2));
  store(3, _mm_or_si128(x, y), _mm_or_si128(x, y2));
  store(4, _mm_and_si128(x, y), _mm_and_si128(x, y2));
  store(5, borrowDifference(x, y), borrowDifference(x, y2));
  store(6, borrowDifference(y, x), borrowDifference(y2, x));
}

}  // namespace vexlor::mix_lanes

#endif  // VEXLOR_CRYPTO_KEY_MIX_LANES_H_
