// The RC4 keystream on a VC4's bare state, and the access that the fused
// record loops need to it.  Internal to the crypto code; the rest of the
// program uses the cipher objects.
#ifndef VEXLOR_CRYPTO_RC4_CORE_H_
#define VEXLOR_CRYPTO_RC4_CORE_H_

#include <cstddef>
#include <cstdint>

#include "crypto/vc4.h"

namespace vexlor {

// The RC4 keystream of `c` XORed into `n` bytes from `in` to `out` (which may
// be the same); continues the stream exactly as streamCrypt() does.
void rc4Crypt(VC4& c, const std::uint8_t* in, std::uint8_t* out, std::size_t n);

struct CipherInternals {
  static std::uint8_t* permutation(VC4& c) { return c.s_; }
  static std::uint8_t& i(VC4& c) { return c.i_; }
  static std::uint8_t& j(VC4& c) { return c.j_; }
};

}  // namespace vexlor

#endif  // VEXLOR_CRYPTO_RC4_CORE_H_
