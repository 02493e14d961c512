#include "crypto/key_mix.h"

#include <cstring>

#include "crypto/crypto_paths.h"

#if !defined(VEXLOR_PORTABLE_CRYPTO) && defined(__x86_64__)
#include <emmintrin.h>
#define VEXLOR_HAVE_SSE2_MIX 1
#endif

namespace vexlor {
namespace {


#ifdef VEXLOR_HAVE_SSE2_MIX

// Each operation on sixteen byte lanes.  The two subtractions with a
// borrow rule are a plain difference whose bits are flipped where the
// minuend was the smaller: y - x - 1 is the complement of x - y.
struct Lanes {
  static __m128i add(__m128i x, __m128i y) {
    const __m128i sum = _mm_add_epi8(x, y);
    const __m128i noCarry = _mm_cmpeq_epi8(_mm_adds_epu8(x, y), sum);  // -1 where no carry
    return _mm_add_epi8(_mm_add_epi8(sum, _mm_set1_epi8(1)), noCarry);
  }
  static __m128i product(__m128i x, __m128i y) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
    const __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
    const __m128i mask = _mm_set1_epi16(0xFF);
    const __m128i foldLo = _mm_xor_si128(_mm_and_si128(lo, mask), _mm_srli_epi16(lo, 8));
    const __m128i foldHi = _mm_xor_si128(_mm_and_si128(hi, mask), _mm_srli_epi16(hi, 8));
    return _mm_packus_epi16(foldLo, foldHi);
  }
  // x - y where x >= y, else y - x - 1.
  static __m128i borrowDifference(__m128i x, __m128i y) {
    const __m128i xAtLeastY = _mm_cmpeq_epi8(_mm_max_epu8(x, y), x);
    return _mm_xor_si128(_mm_sub_epi8(x, y), _mm_xor_si128(xAtLeastY, _mm_set1_epi8(-1)));
  }
};

void mixSse2(const std::uint8_t k[16], const std::uint8_t h[20], std::uint8_t m[112]) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h));
  // h[16..19] meet k[0..3] and go into out bytes 0 to 3; the other lanes of
  // that second term are masked off.
  std::uint32_t tail;
  std::memcpy(&tail, h + 16, 4);
  const __m128i y2 = _mm_cvtsi32_si128(static_cast<int>(tail));
  const __m128i low4 = _mm_cvtsi32_si128(-1);
  auto store = [&](int op, __m128i first, __m128i second) {
    const __m128i v = _mm_xor_si128(first, _mm_and_si128(second, low4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(m + 16 * op), v);
  };
  store(0, Lanes::add(x, y), Lanes::add(x, y2));
  store(1, _mm_xor_si128(x, y), _mm_xor_si128(x, y2));
  store(2, Lanes::product(x, y), Lanes::product(x, y2));
  store(3, _mm_or_si128(x, y), _mm_or_si128(x, y2));
  store(4, _mm_and_si128(x, y), _mm_and_si128(x, y2));
  store(5, Lanes::borrowDifference(x, y), Lanes::borrowDifference(x, y2));
  store(6, Lanes::borrowDifference(y, x), Lanes::borrowDifference(y2, x));
}

#endif  // VEXLOR_HAVE_SSE2_MIX

}  // namespace

void mixAllOperationsPortable(const std::uint8_t k[16], const std::uint8_t h[20],
                              std::uint8_t m[112]) {
  for (int op = 0; op < 7; ++op) {
    std::uint8_t* out = m + 16 * op;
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
