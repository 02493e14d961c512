// The interleaving: after every MD5 step comes one RC4 byte, and after every
// third step one group of four SHA-1 rounds, so each stretch of code the core
// looks ahead into holds work of all three chains.
#include "crypto/fused_blocks.h"

#include <cstring>

#include "crypto/digest_cores.h"
#include "crypto/rc4_core.h"
#include "crypto/md5_steps.h"
#include "crypto/secure_zero.h"

#ifdef VEXLOR_HAVE_SHANI
#include "crypto/sha1_shani.h"
#endif

namespace vexlor {

#ifdef VEXLOR_HAVE_SHANI
// SHA-1 group g after MD5 steps 2, 5, 8, ..., 59.
#define VX_SHA_AFTER(k)                                  \
  if ((k) % 3 == 2 && (k) / 3 < 20) {                    \
    VX_SHANI_GROUP(sha, ps, (k) / 3);                    \
  }

VX_SHANI_TARGET void fusedMd5Sha1State(std::uint32_t ms[4], const std::uint8_t* md5In,
                                       std::uint32_t ss[5], const std::uint8_t* sha1In,
                                       std::size_t blocks) {
  std::uint32_t a = ms[0], b = ms[1], c = ms[2], d = ms[3];
  shani::Block sha;
  shani::loadState(ss, sha.abcd, sha.e);
  const std::uint8_t* pm = md5In;
  const std::uint8_t* ps = sha1In;
  for (std::size_t n = blocks; n > 0; --n, pm += 64, ps += 64) {
    const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
#define VX_WORD(k) ::vexlor::md5_detail::loadWordX86(pm + 4 * (k))
    VX_MD5_STEPS(a, b, c, d, VX_WORD, VX_SHA_AFTER);
#undef VX_WORD
    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  ms[0] = a;
  ms[1] = b;
  ms[2] = c;
  ms[3] = d;
  shani::storeState(ss, sha.abcd, sha.e);
}

// Both SHA-1 groups g after MD5 steps 2, 5, 8, ..., 59 of the two lanes.
#define VX_TWO_SHA_AFTER(k)                              \
  if ((k) % 3 == 2 && (k) / 3 < 20) {                    \
    VX_SHANI_GROUP(shaX, psX, (k) / 3);                  \
    VX_SHANI_GROUP(shaY, psY, (k) / 3);                  \
  }

VX_SHANI_TARGET void fusedTwoMd5TwoSha1State(std::uint32_t md5X[4], const std::uint8_t* md5InX,
                                             std::uint32_t md5Y[4], const std::uint8_t* md5InY,
                                             std::uint32_t sha1X[5], const std::uint8_t* sha1InX,
                                             std::uint32_t sha1Y[5], const std::uint8_t* sha1InY,
                                             std::size_t blocks) {
  using md5_detail::Lanes2;
  Lanes2 a{md5X[0], md5Y[0]}, b{md5X[1], md5Y[1]}, c{md5X[2], md5Y[2]}, d{md5X[3], md5Y[3]};
  shani::Block shaX, shaY;
  shani::loadState(sha1X, shaX.abcd, shaX.e);
  shani::loadState(sha1Y, shaY.abcd, shaY.e);
  const std::uint8_t* pmX = md5InX;
  const std::uint8_t* pmY = md5InY;
  const std::uint8_t* psX = sha1InX;
  const std::uint8_t* psY = sha1InY;
  for (std::size_t n = blocks; n > 0; --n, pmX += 64, pmY += 64, psX += 64, psY += 64) {
    const Lanes2 a0 = a, b0 = b, c0 = c, d0 = d;
#define VX_WORDS(k) \
  Lanes2 { ::vexlor::md5_detail::loadWordX86(pmX + 4 * (k)), ::vexlor::md5_detail::loadWordX86(pmY + 4 * (k)) }
    VX_MD5_STEPS(a, b, c, d, VX_WORDS, VX_TWO_SHA_AFTER);
#undef VX_WORDS
    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  md5X[0] = a.x, md5X[1] = b.x, md5X[2] = c.x, md5X[3] = d.x;
  md5Y[0] = a.y, md5Y[1] = b.y, md5Y[2] = c.y, md5Y[3] = d.y;
  shani::storeState(sha1X, shaX.abcd, shaX.e);
  shani::storeState(sha1Y, shaY.abcd, shaY.e);
}
#undef VX_TWO_SHA_AFTER

void fusedMd5Sha1(VMD5& md5, const std::uint8_t* md5In, VSHA1& sha1, const std::uint8_t* sha1In,
                  std::size_t blocks) {
  if (blocks == 0) return;
  fusedMd5Sha1State(DigestInternals::state(md5), md5In, DigestInternals::state(sha1), sha1In,
                    blocks);
  DigestInternals::addCount(md5, 64 * blocks);
  DigestInternals::addCount(sha1, 64 * blocks);
}

// RC4 in the record loops runs on a widened copy of the permutation rotated
// so that index i of the first byte of a call lands on entry 0: then byte k
// of every block reads entry 64 * (block mod 4) + k, an address with a
// constant offset, and only j and the output index are computed (they carry
// the rotation instead).  The integer units are what the three chains compete
// for here, so j and the output index are summed with byte additions, which
// need no masking afterwards, and the keystream is gathered in a vector
// register, on units that only the SHA-1 rounds use.  Reading S[i] ahead as
// rc4Crypt() does costs more integer work than it saves in this loop
// (measured), so the loads of S[i] are left to the core's own prediction.
struct Rc4Run {
  std::uint32_t w[256];
  unsigned j;              // rotated
  unsigned minusRotation;  // added to output indexes
};

// (a + b) mod 256 for a < 256: a byte addition leaves the upper bits zero.
VX_SHANI_TARGET __attribute__((always_inline)) inline std::uint64_t byteAdd(std::uint64_t a,
                                                                          std::uint64_t b) {
  asm("addb %b1, %b0" : "+r"(a) : "r"(b));
  return a;
}

// One RC4 byte of a fused block, byte k of the 64: the swap, and the
// keystream gathered sixteen bytes at a time and XORed into `pc`.
#define VX_RC4_BYTE(k)                                                       \
  {                                                                          \
    const std::uint64_t si = wi[k];                                          \
    j = byteAdd(j, si);                                                      \
    const std::uint32_t sj = w[j];                                           \
    wi[k] = sj;                                                              \
    w[j] = static_cast<std::uint32_t>(si);                                   \
    const std::uint64_t out = byteAdd(byteAdd(sj, si), minusRotation);      \
    ks = _mm_insert_epi8(ks, static_cast<int>(w[out]), (k) & 15);            \
    if ((k) % 16 == 15) {                                                    \
      __m128i* q = reinterpret_cast<__m128i*>(pc + (k) - 15);                \
      _mm_storeu_si128(q, _mm_xor_si128(_mm_loadu_si128(q), ks));            \
    }                                                                        \
  }
#define VX_RC4_AND_SHA(k) VX_RC4_BYTE(k) VX_SHA_AFTER(k)
#define VX_WORD(k) ::vexlor::md5_detail::loadWordX86(pm + 4 * (k))

// One block of the record loops: MD5 of `pm`, SHA-1 of `ps` and the keystream
// into `pc`, which must not overlap the other two (so the compiler may read
// the message words where they are, around the keystream's stores).
VX_SHANI_TARGET __attribute__((always_inline)) inline void fusedBlock(
    const std::uint8_t* __restrict pm, const std::uint8_t* __restrict ps,
    std::uint8_t* __restrict pc, std::uint32_t (&state)[4], shani::Block& sha, Rc4Run& rc4,
    unsigned quarter) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint32_t* w = rc4.w;
  std::uint32_t* wi = w + 64 * quarter;
  const unsigned minusRotation = rc4.minusRotation;
  std::uint64_t j = rc4.j;
  __m128i ks = _mm_setzero_si128();
  VX_MD5_STEPS(a, b, c, d, VX_WORD, VX_RC4_AND_SHA);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  rc4.j = static_cast<unsigned>(j);
}

// The same without SHA-1: MD5 of `pm` and the keystream into `pc`.
VX_SHANI_TARGET __attribute__((always_inline)) inline void fusedBlockWithoutSha1(
    const std::uint8_t* __restrict pm, std::uint8_t* __restrict pc, std::uint32_t (&state)[4],
    Rc4Run& rc4, unsigned quarter) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint32_t* w = rc4.w;
  std::uint32_t* wi = w + 64 * quarter;
  const unsigned minusRotation = rc4.minusRotation;
  std::uint64_t j = rc4.j;
  __m128i ks = _mm_setzero_si128();
  VX_MD5_STEPS(a, b, c, d, VX_WORD, VX_RC4_BYTE);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  rc4.j = static_cast<unsigned>(j);
}
#undef VX_WORD
#undef VX_RC4_AND_SHA
#undef VX_RC4_BYTE

// The record loops work in place on one buffer, each stream at its own
// fixed distance from a single pointer.  Without SHA-1, `sha1` is null.
template <int kMd5At, int kSha1At, int kRc4At, bool kWithSha1>
VX_SHANI_TARGET inline void fusedSteps(VMD5& md5, VSHA1* sha1, VC4& rc4, std::uint8_t* base,
                                       std::size_t steps) {
  std::uint32_t* ms = DigestInternals::state(md5);
  std::uint32_t state[4] = {ms[0], ms[1], ms[2], ms[3]};
  shani::Block sha{};
  if constexpr (kWithSha1) shani::loadState(DigestInternals::state(*sha1), sha.abcd, sha.e);

  std::uint8_t* bytes = CipherInternals::permutation(rc4);
  const unsigned rotation = (CipherInternals::i(rc4) + 1u) & 255;
  Rc4Run run;
  for (unsigned k = 0; k < 256; ++k) run.w[k] = bytes[(k + rotation) & 255];
  run.j = (CipherInternals::j(rc4) - rotation) & 255;
  run.minusRotation = (256 - rotation) & 255;

  std::uint8_t* p = base;
  for (std::size_t t = 0; t < steps; ++t, p += 64) {
    const unsigned quarter = static_cast<unsigned>(t & 3);
    if constexpr (kWithSha1) {
      fusedBlock(p + kMd5At, p + kSha1At, p + kRc4At, state, sha, run, quarter);
    } else {
      fusedBlockWithoutSha1(p + kMd5At, p + kRc4At, state, run, quarter);
    }
  }
  std::memcpy(ms, state, sizeof state);
  DigestInternals::addCount(md5, 64 * steps);
  if constexpr (kWithSha1) {
    shani::storeState(DigestInternals::state(*sha1), sha.abcd, sha.e);
    DigestInternals::addCount(*sha1, 64 * steps);
  }
  for (unsigned k = 0; k < 256; ++k) bytes[(k + rotation) & 255] = static_cast<std::uint8_t>(run.w[k]);
  CipherInternals::i(rc4) = static_cast<std::uint8_t>(CipherInternals::i(rc4) + 64 * steps);
  CipherInternals::j(rc4) = static_cast<std::uint8_t>(run.j + rotation);
  secureZero(&run, sizeof run);
  secureZero(state, sizeof state);
}

VX_SHANI_TARGET void fusedSealSteps(VMD5& md5, VSHA1& sha1, VC4& rc4, std::uint8_t* block,
                                    std::size_t steps) {
  fusedSteps<0, 128, 64, true>(md5, &sha1, rc4, block, steps);
}

VX_SHANI_TARGET void fusedOpenSteps(VMD5& md5, VSHA1& sha1, VC4& rc4, std::uint8_t* block,
                                    std::size_t steps) {
  fusedSteps<128, 0, 64, true>(md5, &sha1, rc4, block, steps);
}

VX_SHANI_TARGET void fusedEncipherSteps(VMD5& md5, VC4& rc4, std::uint8_t* block, std::size_t steps) {
  fusedSteps<0, 0, 128, false>(md5, nullptr, rc4, block, steps);
}

VX_SHANI_TARGET void fusedDecipherSteps(VMD5& md5, VC4& rc4, std::uint8_t* block, std::size_t steps) {
  fusedSteps<64, 0, 0, false>(md5, nullptr, rc4, block, steps);
}

#undef VX_SHA_AFTER

#else  // portable build: the plain calls, one after another

void fusedTwoMd5TwoSha1State(std::uint32_t md5X[4], const std::uint8_t* md5InX, std::uint32_t md5Y[4],
                             const std::uint8_t* md5InY, std::uint32_t sha1X[5], const std::uint8_t* sha1InX,
                             std::uint32_t sha1Y[5], const std::uint8_t* sha1InY, std::size_t blocks) {
  md5Blocks2(md5X, md5InX, md5Y, md5InY, blocks);
  sha1Blocks(sha1X, sha1InX, blocks);
  sha1Blocks(sha1Y, sha1InY, blocks);
}

void fusedMd5Sha1State(std::uint32_t md5State[4], const std::uint8_t* md5In,
                       std::uint32_t sha1State[5], const std::uint8_t* sha1In, std::size_t blocks) {
  md5Blocks(md5State, md5In, blocks);
  sha1Blocks(sha1State, sha1In, blocks);
}

void fusedMd5Sha1(VMD5& md5, const std::uint8_t* md5In, VSHA1& sha1, const std::uint8_t* sha1In,
                  std::size_t blocks) {
  md5.update(md5In, static_cast<int>(64 * blocks));
  sha1.update(sha1In, static_cast<int>(64 * blocks));
}

namespace {

void plainSteps(VMD5& md5, int md5At, VSHA1& sha1, int sha1At, VC4& rc4, std::uint8_t* block,
                std::size_t steps) {
  for (std::size_t t = 0; t < steps; ++t) {
    std::uint8_t* p = block + 64 * t;
    md5.update(p + md5At, 64);
    sha1.update(p + sha1At, 64);
    rc4Crypt(rc4, p + 64, p + 64, 64);
  }
}

}  // namespace

void fusedSealSteps(VMD5& md5, VSHA1& sha1, VC4& rc4, std::uint8_t* block, std::size_t steps) {
  plainSteps(md5, 0, sha1, 128, rc4, block, steps);
}

void fusedEncipherSteps(VMD5& md5, VC4& rc4, std::uint8_t* block, std::size_t steps) {
  for (std::size_t t = 0; t < steps; ++t, block += 64) {
    md5.update(block, 64);
    rc4Crypt(rc4, block + 128, block + 128, 64);
  }
}

void fusedDecipherSteps(VMD5& md5, VC4& rc4, std::uint8_t* block, std::size_t steps) {
  for (std::size_t t = 0; t < steps; ++t, block += 64) {
    md5.update(block + 64, 64);
    rc4Crypt(rc4, block, block, 64);
  }
}

void fusedOpenSteps(VMD5& md5, VSHA1& sha1, VC4& rc4, std::uint8_t* block, std::size_t steps) {
  plainSteps(md5, 128, sha1, 0, rc4, block, steps);
}

#endif  // VEXLOR_HAVE_SHANI

}  // namespace vexlor
