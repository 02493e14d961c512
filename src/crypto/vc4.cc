#include "crypto/vc4.h"

#include <cstring>

#include "crypto/digest_cores.h"
#include "crypto/secure_zero.h"

namespace vexlor {
namespace {

// Below this many bytes, widening the permutation costs more than it saves.
constexpr std::size_t kRc4WideThreshold = 256;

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

void VC4::streamCrypt(std::uint8_t* data, int length) {
  if (length > 0) rc4Crypt(*this, data, data, static_cast<std::size_t>(length));
}

// Short runs go straight over the byte permutation.  Long ones work on a
// copy widened to 32-bit entries, which the loads and stores of the swaps
// handle faster than bytes, and gather eight keystream bytes in a register
// before they are XORed in; the copy goes back and is wiped at the end.
void rc4Crypt(VC4& c, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  std::uint8_t* bytes = CipherInternals::permutation(c);
  unsigned i = CipherInternals::i(c), j = CipherInternals::j(c);
  if (n < kRc4WideThreshold) {
    for (; n > 0; --n) {
      i = (i + 1) & 255;
      const unsigned si = bytes[i];
      j = (j + si) & 255;
      const unsigned sj = bytes[j];
      bytes[i] = static_cast<std::uint8_t>(sj);
      bytes[j] = static_cast<std::uint8_t>(si);
      *out++ = static_cast<std::uint8_t>(*in++ ^ bytes[(si + sj) & 255]);
    }
  } else {
    std::uint32_t s[256];
    for (int k = 0; k < 256; ++k) s[k] = bytes[k];
    for (; n >= 8; n -= 8, in += 8, out += 8) {
      std::uint64_t ks = 0;
#define VX_RC4_BYTE(b)                              \
  {                                                 \
    i = (i + 1) & 255;                              \
    const std::uint32_t si = s[i];                  \
    j = (j + si) & 255;                             \
    const std::uint32_t sj = s[j];                  \
    s[i] = sj;                                      \
    s[j] = si;                                      \
    ks |= static_cast<std::uint64_t>(s[(si + sj) & 255]) << (8 * (b)); \
  }
      VX_RC4_BYTE(0) VX_RC4_BYTE(1) VX_RC4_BYTE(2) VX_RC4_BYTE(3)
      VX_RC4_BYTE(4) VX_RC4_BYTE(5) VX_RC4_BYTE(6) VX_RC4_BYTE(7)
#undef VX_RC4_BYTE
      std::uint64_t v;
      std::memcpy(&v, in, 8);
      v ^= ks;
      std::memcpy(out, &v, 8);
    }
    for (; n > 0; --n) {
      i = (i + 1) & 255;
      const std::uint32_t si = s[i];
      j = (j + si) & 255;
      const std::uint32_t sj = s[j];
      s[i] = sj;
      s[j] = si;
      *out++ = static_cast<std::uint8_t>(*in++ ^ s[(si + sj) & 255]);
    }
    for (int k = 0; k < 256; ++k) bytes[k] = static_cast<std::uint8_t>(s[k]);
    secureZero(s, sizeof s);
  }
  CipherInternals::i(c) = static_cast<std::uint8_t>(i);
  CipherInternals::j(c) = static_cast<std::uint8_t>(j);
}

}  // namespace vexlor
