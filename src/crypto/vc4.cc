#include "crypto/vc4.h"

#include "crypto/secure_zero.h"

namespace vexlor {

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
  std::uint8_t i = i_, j = j_;
  std::uint8_t* s = s_;
  for (int n = 0; n < length; ++n) {
    i = static_cast<std::uint8_t>(i + 1);
    const std::uint8_t si = s[i];
    j = static_cast<std::uint8_t>(j + si);
    const std::uint8_t sj = s[j];
    s[i] = sj;
    s[j] = si;
    data[n] ^= s[static_cast<std::uint8_t>(si + sj)];
  }
  i_ = i;
  j_ = j;
}

}  // namespace vexlor
