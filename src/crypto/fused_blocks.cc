// The interleaving: after every MD5 step comes one RC4 byte, and after every
// third step one group of four SHA-1 rounds, so each stretch of code the core
// looks ahead into holds work of all three chains.
#include "crypto/fused_blocks.h"

#include <cstring>

#include "crypto/digest_cores.h"
#include "crypto/md5_steps.h"
#include "crypto/secure_zero.h"

#ifdef VEXLOR_HAVE_SHANI
#include "crypto/sha1_shani.h"
#endif

namespace vexlor {

#ifdef VEXLOR_HAVE_SHANI
namespace {

inline std::uint32_t load32le(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // x86-64 only: little-endian
}

}  // namespace

// SHA-1 group g after MD5 steps 2, 5, 8, ..., 59.
#define VX_SHA_AFTER(k)                                  \
  if ((k) % 3 == 2 && (k) / 3 < 20) {                    \
    VX_SHANI_GROUP(sha, ps, (k) / 3);                    \
  }

VX_SHANI_TARGET void fusedMd5Sha1(VMD5& md5, const std::uint8_t* md5In, VSHA1& sha1,
                                  const std::uint8_t* sha1In, std::size_t blocks) {
  std::uint32_t* ms = DigestInternals::state(md5);
  std::uint32_t* ss = DigestInternals::state(sha1);
  std::uint32_t a = ms[0], b = ms[1], c = ms[2], d = ms[3];
  shani::Block sha;
  shani::loadState(ss, sha.abcd, sha.e);
  const std::uint8_t* pm = md5In;
  const std::uint8_t* ps = sha1In;
  for (std::size_t n = blocks; n > 0; --n, pm += 64, ps += 64) {
    const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
#define VX_WORD(k) load32le(pm + 4 * (k))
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
  DigestInternals::addCount(md5, 64 * blocks);
  DigestInternals::addCount(sha1, 64 * blocks);
}

VX_SHANI_TARGET void fusedMd5Sha1Rc4(VMD5& md5, const std::uint8_t* md5In, VSHA1& sha1,
                                     const std::uint8_t* sha1In, VC4& rc4,
                                     const std::uint8_t* rc4In, std::uint8_t* rc4Out,
                                     std::size_t blocks) {
  std::uint32_t* ms = DigestInternals::state(md5);
  std::uint32_t* ss = DigestInternals::state(sha1);
  std::uint32_t a = ms[0], b = ms[1], c = ms[2], d = ms[3];
  shani::Block sha;
  shani::loadState(ss, sha.abcd, sha.e);
  // RC4 on a widened copy of the permutation, as in rc4Crypt().
  std::uint8_t* bytes = CipherInternals::permutation(rc4);
  std::uint32_t s[256];
  for (int k = 0; k < 256; ++k) s[k] = bytes[k];
  unsigned i = CipherInternals::i(rc4), j = CipherInternals::j(rc4);
  std::uint64_t ks = 0;

  const std::uint8_t* pm = md5In;
  const std::uint8_t* ps = sha1In;
  const std::uint8_t* pin = rc4In;
  std::uint8_t* pout = rc4Out;
  for (std::size_t n = blocks; n > 0; --n, pm += 64, ps += 64, pin += 64, pout += 64) {
    const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
#define VX_WORD(k) load32le(pm + 4 * (k))
#define VX_RC4_AND_SHA(k)                                              \
  {                                                                    \
    i = (i + 1) & 255;                                                 \
    const std::uint32_t si = s[i];                                     \
    j = (j + si) & 255;                                                \
    const std::uint32_t sj = s[j];                                     \
    s[i] = sj;                                                         \
    s[j] = si;                                                         \
    ks |= static_cast<std::uint64_t>(s[(si + sj) & 255]) << (8 * ((k) & 7)); \
    if ((k) % 8 == 7) {                                                \
      std::uint64_t v;                                                 \
      std::memcpy(&v, pin + (k) - 7, 8);                               \
      v ^= ks;                                                         \
      std::memcpy(pout + (k) - 7, &v, 8);                              \
      ks = 0;                                                          \
    }                                                                  \
  }                                                                    \
  VX_SHA_AFTER(k)
    VX_MD5_STEPS(a, b, c, d, VX_WORD, VX_RC4_AND_SHA);
#undef VX_RC4_AND_SHA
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
  DigestInternals::addCount(md5, 64 * blocks);
  DigestInternals::addCount(sha1, 64 * blocks);
  for (int k = 0; k < 256; ++k) bytes[k] = static_cast<std::uint8_t>(s[k]);
  secureZero(s, sizeof s);
  CipherInternals::i(rc4) = static_cast<std::uint8_t>(i);
  CipherInternals::j(rc4) = static_cast<std::uint8_t>(j);
}

#undef VX_SHA_AFTER

#else  // portable build: the plain calls, one after another

void fusedMd5Sha1(VMD5& md5, const std::uint8_t* md5In, VSHA1& sha1, const std::uint8_t* sha1In,
                  std::size_t blocks) {
  md5.update(md5In, static_cast<int>(64 * blocks));
  sha1.update(sha1In, static_cast<int>(64 * blocks));
}

void fusedMd5Sha1Rc4(VMD5& md5, const std::uint8_t* md5In, VSHA1& sha1,
                     const std::uint8_t* sha1In, VC4& rc4, const std::uint8_t* rc4In,
                     std::uint8_t* rc4Out, std::size_t blocks) {
  for (std::size_t n = 0; n < blocks; ++n) {
    md5.update(md5In + 64 * n, 64);
    sha1.update(sha1In + 64 * n, 64);
    rc4Crypt(rc4, rc4In + 64 * n, rc4Out + 64 * n, 64);
  }
}

#endif  // VEXLOR_HAVE_SHANI

}  // namespace vexlor
