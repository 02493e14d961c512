#include "crypto/vc4.h"

#include <cstring>

#include "crypto/digest_cores.h"
#include "crypto/rc4_core.h"
#include "crypto/secure_zero.h"

namespace vexlor {
namespace {

// Below this many bytes, widening the permutation costs more than it saves.
constexpr std::size_t kRc4WideThreshold = 256;

// (a + b) mod 256 for a, b < 256.  On x86-64 a byte addition leaves the upper
// bits zero, so the sum indexes the table as it is: one instruction on the
// chain from byte to byte where the mask would add a second.
#if !defined(VEXLOR_PORTABLE_CRYPTO) && defined(__x86_64__)
__attribute__((always_inline)) inline std::uint64_t byteAdd(std::uint64_t a, std::uint64_t b) {
  asm("addb %b1, %b0" : "+r"(a) : "r"(b));
  return a;
}
#else
inline std::uint64_t byteAdd(std::uint64_t a, std::uint64_t b) { return (a + b) & 255; }
#endif

}  // namespace

VC4::VC4() { init(); }

VC4::~VC4() {
  secureZero(s_, sizeof s_);
  i_ = 0;
  j_ = 0;
}

void VC4::setKey(const std::uint8_t* key) {
  for (int n = 0; n < 256; ++n) s_[n] = static_cast<std::uint8_t>(n);
  std::uint8_t x = 0;
  for (int n = 0, k = 0; n < 256; ++n) {
    x = static_cast<std::uint8_t>(x + s_[n] + key[k]);
    const std::uint8_t t = s_[n];
    s_[n] = s_[x];
    s_[x] = t;
    if (++k == keyLength_) k = 0;
  }
}

std::unique_ptr<VSymmetricCipher> VC4::clone() const {
  auto copy = std::make_unique<VC4>();
  copy->keyLength_ = keyLength_;
  copy->i_ = i_;
  copy->j_ = j_;
  std::memcpy(copy->s_, s_, sizeof s_);
  copy->setMode(mode());
  return copy;
}

void VC4::streamCrypt(std::uint8_t* data, int length) {
  if (length > 0) rc4Crypt(*this, data, data, static_cast<std::size_t>(length));
}

// Short runs go straight over the byte permutation.  Long ones work on a
// copy widened to 32-bit entries (faster to load and store than bytes) and
// rotated so that index i of the first byte lands on entry 0: byte k of each
// 64-byte block then reads entry 64 * (block mod 4) + k, a constant offset,
// while j and the output index carry the rotation.  The entry for the next
// byte is read before this byte's swap is stored; the swap changed it only if
// j landed on it, and then it holds this byte's S[i].  So the only chain from
// byte to byte is j += S[i] (a byte addition) and the choice of S[i] (a
// compare and a conditional move), with no load waiting on a store.  Loading
// S[i] after the swap instead leaves the load behind the store of w[j] on
// many bytes, which is slower here than the compare.  Eight keystream bytes
// are gathered in a register before they are XORed in.
void rc4Crypt(VC4& c, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  std::uint8_t* bytes = CipherInternals::permutation(c);
  unsigned i = CipherInternals::i(c), j = CipherInternals::j(c);
  if (n >= kRc4WideThreshold) {
    const unsigned rotation = (i + 1) & 255;
    const std::uint64_t minusRotation = (256 - rotation) & 255;
    std::uint32_t w[256];
    for (unsigned k = 0; k < 256; ++k) w[k] = bytes[(k + rotation) & 255];
    std::uint64_t jr = (j - rotation) & 255;
    std::uint64_t si = w[0];
    const std::size_t blocks = n / 64;
    for (std::size_t t = 0; t < blocks; ++t, in += 64, out += 64) {
      std::uint32_t* wi = w + 64 * (t & 3);
      std::uint32_t* wNext = w + 64 * ((t + 1) & 3);
      const std::uint64_t iBase = 64 * (t & 3);
      std::uint64_t ks = 0;
#define VX_RC4_BYTE(k)                                                       \
  {                                                                          \
    jr = byteAdd(jr, si);                                                    \
    const std::uint64_t ahead = (k) == 63 ? wNext[0] : wi[((k) + 1) & 63];   \
    const std::uint32_t sj = w[jr];                                          \
    wi[k] = sj;                                                              \
    w[jr] = static_cast<std::uint32_t>(si);                                  \
    ks |= static_cast<std::uint64_t>(w[byteAdd(byteAdd(sj, si), minusRotation)]) << (8 * ((k) & 7)); \
    si = jr == ((iBase + (k) + 1) & 255) ? si : ahead;                       \
    if ((k) % 8 == 7) {                                                      \
      std::uint64_t v;                                                       \
      std::memcpy(&v, in + (k) - 7, 8);                                      \
      v ^= ks;                                                               \
      std::memcpy(out + (k) - 7, &v, 8);                                     \
      ks = 0;                                                                \
    }                                                                        \
  }
#define VX_RC4_EIGHT(b)                                                             \
  VX_RC4_BYTE(8 * (b)) VX_RC4_BYTE(8 * (b) + 1) VX_RC4_BYTE(8 * (b) + 2)            \
  VX_RC4_BYTE(8 * (b) + 3) VX_RC4_BYTE(8 * (b) + 4) VX_RC4_BYTE(8 * (b) + 5)        \
  VX_RC4_BYTE(8 * (b) + 6) VX_RC4_BYTE(8 * (b) + 7)
      VX_RC4_EIGHT(0) VX_RC4_EIGHT(1) VX_RC4_EIGHT(2) VX_RC4_EIGHT(3)
      VX_RC4_EIGHT(4) VX_RC4_EIGHT(5) VX_RC4_EIGHT(6) VX_RC4_EIGHT(7)
#undef VX_RC4_EIGHT
#undef VX_RC4_BYTE
    }
    for (unsigned k = 0; k < 256; ++k) bytes[(k + rotation) & 255] = static_cast<std::uint8_t>(w[k]);
    secureZero(w, sizeof w);
    i = (i + 64 * blocks) & 255;
    j = static_cast<unsigned>((jr + rotation) & 255);
    n -= 64 * blocks;
  }
  for (; n > 0; --n) {
    i = (i + 1) & 255;
    const unsigned si = bytes[i];
    j = (j + si) & 255;
    const unsigned sj = bytes[j];
    bytes[i] = static_cast<std::uint8_t>(sj);
    bytes[j] = static_cast<std::uint8_t>(si);
    *out++ = static_cast<std::uint8_t>(*in++ ^ bytes[(si + sj) & 255]);
  }
  CipherInternals::i(c) = static_cast<std::uint8_t>(i);
  CipherInternals::j(c) = static_cast<std::uint8_t>(j);
}

}  // namespace vexlor
