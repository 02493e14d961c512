// XOR of two byte ranges, a word at a time: the keystream is applied this
// way wherever it was generated apart from the bytes it enciphers.
#ifndef VEXLOR_CRYPTO_XOR_BYTES_H_
#define VEXLOR_CRYPTO_XOR_BYTES_H_

#include <cstdint>
#include <cstring>

namespace vexlor {

// out[k] = a[k] ^ b[k] for k < length; `out` may be `a`.
inline void xorBytes(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, int length) {
  int k = 0;
  for (; k + 8 <= length; k += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + k, 8);
    std::memcpy(&y, b + k, 8);
    x ^= y;
    std::memcpy(out + k, &x, 8);
  }
  for (; k < length; ++k) out[k] = static_cast<std::uint8_t>(a[k] ^ b[k]);
}

}  // namespace vexlor

#endif  // VEXLOR_CRYPTO_XOR_BYTES_H_
