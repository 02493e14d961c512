// SHA-1 (FIPS 180-1): initial hash values of section 6.1, constants K of
// section 5, and the schedule W[t] = ROTL1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]).
#include "crypto/sha1.h"

#include <cstring>

#include "crypto/secure_zero.h"

namespace vexlor {
namespace {

constexpr std::uint32_t kInit[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476,
                                    0xc3d2e1f0};
constexpr std::uint32_t kK[4] = {0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xca62c1d6};

inline std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline std::uint32_t load32be(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

}  // namespace

VSHA1::VSHA1() { init(); }

VSHA1::~VSHA1() {
  secureZero(state_, sizeof state_);
  secureZero(savedState_, sizeof savedState_);
  secureZero(w_, sizeof w_);
  secureZero(savedBlock_, sizeof savedBlock_);
}

void VSHA1::reset() {
  VMessageDigest::reset();
  std::memcpy(state_, kInit, sizeof state_);
}

void VSHA1::save() {
  std::memcpy(savedState_, state_, sizeof state_);
  std::memcpy(savedBlock_, block_, sizeof savedBlock_);
}

void VSHA1::restore() {
  std::memcpy(state_, savedState_, sizeof state_);
  std::memcpy(block_, savedBlock_, sizeof savedBlock_);
}

void VSHA1::generateDigest() {
  const std::uint64_t bits =
      ((static_cast<std::uint64_t>(countHigh_) << 32) | countLow_) * 8u;
  update(static_cast<std::uint8_t>(0x80));
  while (countLow_ % 64 != 56) update(static_cast<std::uint8_t>(0));
  for (int k = 7; k >= 0; --k) update(static_cast<std::uint8_t>(bits >> (8 * k)));
  for (int w = 0; w < 5; ++w) {
    for (int k = 0; k < 4; ++k) {
      digestOut_[4 * w + k] = static_cast<std::uint8_t>(state_[w] >> (24 - 8 * k));
    }
  }
}

void VSHA1::transform() { compress(block_); }

void VSHA1::transformBlocks(const std::uint8_t* blocks, std::size_t count) {
  for (std::size_t b = 0; b < count; ++b) compress(blocks + 64 * b);
}

void VSHA1::compress(const std::uint8_t* block) {
  std::uint32_t* w = w_;
  for (int t = 0; t < 16; ++t) w[t] = load32be(block + 4 * t);
  for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  auto round = [&](std::uint32_t f, std::uint32_t k, std::uint32_t wt) {
    const std::uint32_t t = rotl(a, 5) + f + e + k + wt;
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  };
  for (int t = 0; t < 20; ++t) round(d ^ (b & (c ^ d)), kK[0], w[t]);            // Ch
  for (int t = 20; t < 40; ++t) round(b ^ c ^ d, kK[1], w[t]);                    // Parity
  for (int t = 40; t < 60; ++t) round((b & c) | (d & (b | c)), kK[2], w[t]);      // Maj
  for (int t = 60; t < 80; ++t) round(b ^ c ^ d, kK[3], w[t]);                    // Parity

  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
}

}  // namespace vexlor
