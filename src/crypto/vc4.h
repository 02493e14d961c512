// VC4: the RC4 stream cipher with a 128-bit key.
//
// Key scheduling and output generation are the published algorithm, with one
// difference that stored containers depend on: setKey() rebuilds the
// permutation but leaves the stream indices i and j where the previous
// keystream left them.  Only the first keying of a new object therefore gives
// the published RC4 stream; a re-keyed object continues from the old indices.
#ifndef VEXLOR_CRYPTO_VC4_H_
#define VEXLOR_CRYPTO_VC4_H_

#include <cstdint>

#include "crypto/symmetric_cipher.h"

namespace vexlor {

class VC4 : public VSymmetricCipher {
 public:
  static constexpr int kKeyLength = 16;

  VC4();
  ~VC4() override;

  int keyLength() const override { return keyLength_; }
  // Reads keyLength() (16) bytes; keeps i and j.
  void setKey(const std::uint8_t* key) override;
  // XORs the keystream into `length` bytes; successive calls continue it.
  void streamCrypt(std::uint8_t* data, int length) override;
  // Permutation and indices copied: the copy's stream continues this one's.
  std::unique_ptr<VSymmetricCipher> clone() const override;

  std::uint8_t indexI() const { return i_; }
  std::uint8_t indexJ() const { return j_; }

 private:
  friend struct CipherInternals;  // the fused record loops run the stream

  int keyLength_ = kKeyLength;
  std::uint8_t i_ = 0;
  std::uint8_t j_ = 0;
  std::uint8_t s_[256] = {};
};

}  // namespace vexlor

#endif  // VEXLOR_CRYPTO_VC4_H_
