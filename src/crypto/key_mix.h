// The seven byte mixes of the key derivation at once: out block m receives
// mathHash(k, h, m + 16 * op, op) for op = 0 to 6.  Sixteen lanes per
// operation where the CPU has vector registers; the portable code does what
// mathHash does, byte by byte.  Internal to the key derivation.
#ifndef VEXLOR_CRYPTO_KEY_MIX_H_
#define VEXLOR_CRYPTO_KEY_MIX_H_

#include <cstdint>

namespace vexlor {

void mixAllOperations(const std::uint8_t k[16], const std::uint8_t h[20], std::uint8_t m[112]);
void mixAllOperationsPortable(const std::uint8_t k[16], const std::uint8_t h[20],
                              std::uint8_t m[112]);

}  // namespace vexlor

#endif  // VEXLOR_CRYPTO_KEY_MIX_H_
