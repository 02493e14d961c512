// The seven byte mixes of the key derivation at once: out block m receives
// mathHash(k, h, m + 16 * op, op) for op = 0 to 6.  Sixteen lanes per
// operation where the CPU has vector registers; the portable code does what
// mathHash does, byte by byte.  Internal to the key derivation.
#ifndef VEXLOR_CRYPTO_KEY_MIX_H_
#define VEXLOR_CRYPTO_KEY_MIX_H_

#include <cstdint>

namespace vexlor {

// One term of byte mix `op` (0 to 6) of x and y.
inline std::uint8_t keyMixTerm(unsigned x, unsigned y, int op) {
  switch (op) {
    case 0: {  // addition with end-around carry
      const unsigned s = x + y;
      return static_cast<std::uint8_t>(s > 255 ? s + 1 : s);
    }
    case 1: return static_cast<std::uint8_t>(x ^ y);
    case 2: {  // product folded to a byte
      const unsigned p = x * y;
      return static_cast<std::uint8_t>((p & 0xFF) ^ (p >> 8));
    }
    case 3: return static_cast<std::uint8_t>(x | y);
    case 4: return static_cast<std::uint8_t>(x & y);
    case 5: return static_cast<std::uint8_t>(x >= y ? x - y : y - x - 1);
    default: return static_cast<std::uint8_t>(y >= x ? y - x : x - y - 1);
  }
}

void mixAllOperations(const std::uint8_t k[16], const std::uint8_t h[20], std::uint8_t m[112]);
void mixAllOperationsPortable(const std::uint8_t k[16], const std::uint8_t h[20],
                              std::uint8_t m[112]);

}  // namespace vexlor

#endif  // VEXLOR_CRYPTO_KEY_MIX_H_
