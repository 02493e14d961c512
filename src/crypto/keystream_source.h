// KeystreamSource: where a KeystreamWindow takes the keystream it has not
// drawn yet, when the cipher runs elsewhere (on a thread of its own).
#ifndef VEXLOR_CRYPTO_KEYSTREAM_SOURCE_H_
#define VEXLOR_CRYPTO_KEYSTREAM_SOURCE_H_

#include <cstdint>

namespace vexlor {

class KeystreamSource {
 public:
  virtual ~KeystreamSource() = default;
  // Writes the next `length` bytes of the keystream to `out`, in order.
  virtual void draw(std::uint8_t* out, int length) = 0;
};

}  // namespace vexlor

#endif  // VEXLOR_CRYPTO_KEYSTREAM_SOURCE_H_
