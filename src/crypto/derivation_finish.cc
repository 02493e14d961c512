#include "crypto/derivation_finish.h"

#include <cstring>

#include "crypto/digest_cores.h"
#include "crypto/key_mix.h"
#include "crypto/secure_zero.h"

#ifdef VEXLOR_HAVE_SHANI
#include "crypto/key_mix_lanes.h"
#include "crypto/md5_steps.h"
#include "crypto/sha1_shani.h"
#endif

namespace vexlor {

#ifdef VEXLOR_HAVE_SHANI

// SHA-1's groups after every second MD5 step, done two thirds of the way
// through the block: its digest is ready well before MD5's, whatever the
// padding put in its way.
#define VX_SHA_EARLY(k)                                  \
  if ((k) % 2 == 1 && (k) / 2 < 20) {                    \
    VX_SHANI_GROUP(sha, ps, (k) / 2);                    \
  }

VX_SHANI_TARGET void fusedFinishAndMix(const std::uint32_t md5State[4],
                                       const std::uint32_t sha1State[5], const std::uint8_t* tail,
                                       const std::uint8_t* sha1Last, std::size_t blocks,
                                       std::uint8_t md5Out[16], std::uint8_t sha1Out[20],
                                       std::uint8_t* mixOut) {
  std::uint32_t a = md5State[0], b = md5State[1], c = md5State[2], d = md5State[3];
  shani::Block sha;
  shani::loadState(sha1State, sha.abcd, sha.e);
  const std::uint8_t* pm = tail;
  for (std::size_t n = blocks; n > 0; --n, pm += 64) {
    const std::uint8_t* ps = n == 1 ? sha1Last : pm;
    const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
#define VX_WORD(k) ::vexlor::md5_detail::loadWordX86(pm + 4 * (k))
    VX_MD5_STEPS(a, b, c, d, VX_WORD, VX_SHA_EARLY);
#undef VX_WORD
    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  // MD5's words little-endian in lane order; SHA-1's A to D sit from the
  // highest lane down and E in the highest, so reversing the bytes of each
  // register gives the big-endian digest.
  const __m128i x = _mm_set_epi32(static_cast<int>(d), static_cast<int>(c), static_cast<int>(b),
                                  static_cast<int>(a));
  const __m128i y = _mm_shuffle_epi8(sha.abcd, shani::byteReverse());
  const __m128i y2 = _mm_shuffle_epi8(sha.e, shani::byteReverse());
  _mm_storeu_si128(reinterpret_cast<__m128i*>(md5Out), x);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sha1Out), y);
  const std::uint32_t e = static_cast<std::uint32_t>(_mm_cvtsi128_si32(y2));
  std::memcpy(sha1Out + 16, &e, 4);
  mix_lanes::mixAll(x, y, y2, mixOut);
}

#undef VX_SHA_EARLY

#else  // portable build: the plain calls, one after another

void fusedFinishAndMix(const std::uint32_t md5State[4], const std::uint32_t sha1State[5],
                       const std::uint8_t* tail, const std::uint8_t* sha1Last, std::size_t blocks,
                       std::uint8_t md5Out[16], std::uint8_t sha1Out[20], std::uint8_t* mixOut) {
  std::uint32_t m[4], s[5];
  std::memcpy(m, md5State, sizeof m);
  std::memcpy(s, sha1State, sizeof s);
  md5Blocks(m, tail, blocks);
  if (blocks == 2) sha1Blocks(s, tail, 1);
  sha1Blocks(s, sha1Last, 1);
  storeWords(m, 4, ByteOrder::little, md5Out);
  storeWords(s, 5, ByteOrder::big, sha1Out);
  mixAllOperations(md5Out, sha1Out, mixOut);
  secureZero(m, sizeof m);
  secureZero(s, sizeof s);
}

#endif  // VEXLOR_HAVE_SHANI

}  // namespace vexlor
