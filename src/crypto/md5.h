// MD5 as specified in RFC 1321, on the VMessageDigest interface.
#ifndef VEXLOR_CRYPTO_MD5_H_
#define VEXLOR_CRYPTO_MD5_H_

#include <cstdint>

#include "crypto/message_digest.h"

namespace vexlor {

class VMD5 : public VMessageDigest {
 public:
  static constexpr int kDigestLength = 16;
  static constexpr int kBlockLength = 64;

  VMD5();
  ~VMD5() override;

  int digestLength() const override { return kDigestLength; }
  int bufferLength() const override { return kBlockLength; }
  void reset() override;

 protected:
  void generateDigest() override;
  void transform() override;
  void transformBlocks(const std::uint8_t* blocks, std::size_t count) override;
  void save() override;
  void restore() override;

 private:
  friend struct DigestInternals;  // the fused loops share the chaining state

  std::uint32_t state_[4] = {};       // A, B, C, D
  std::uint32_t savedState_[4] = {};
  std::uint8_t savedBlock_[64] = {};
};

}  // namespace vexlor

#endif  // VEXLOR_CRYPTO_MD5_H_
