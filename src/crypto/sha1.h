// SHA-1 as specified in FIPS 180-1 (unchanged in FIPS 180-4), on the
// VMessageDigest interface.
#ifndef VEXLOR_CRYPTO_SHA1_H_
#define VEXLOR_CRYPTO_SHA1_H_

#include <cstdint>

#include "crypto/message_digest.h"

namespace vexlor {

class VSHA1 : public VMessageDigest {
 public:
  static constexpr int kDigestLength = 20;
  static constexpr int kBlockLength = 64;

  VSHA1();
  ~VSHA1() override;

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

  std::uint32_t state_[5] = {};  // H0 .. H4
  std::uint32_t savedState_[5] = {};
  std::uint8_t savedBlock_[64] = {};
};

}  // namespace vexlor

#endif  // VEXLOR_CRYPTO_SHA1_H_
