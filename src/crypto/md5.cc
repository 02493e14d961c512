// MD5 (RFC 1321).  The round constants are the table T of section 3.4,
// T[i] = floor(2^32 * |sin(i + 1)|); the rotation amounts and the order in
// which the rounds take the message words are those of the same section.
#include "crypto/md5.h"

#include <cstring>

#include "crypto/secure_zero.h"

namespace vexlor {
namespace {

constexpr std::uint32_t kInit[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

inline std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline std::uint32_t load32le(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The auxiliary functions of section 3.4, in forms with a short dependency
// chain: F selects y or z by x; G is split into two disjoint terms that can
// be added one after the other, so only the second waits for b.
#define VX_F(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define VX_H(b, c, d) ((b) ^ (c) ^ (d))
#define VX_I(b, c, d) ((c) ^ ((b) | ~(d)))

#define VX_STEP_F(a, b, c, d, k, t, s) \
  a += VX_F(b, c, d) + x[k] + (t);     \
  a = rotl(a, s) + (b)
#define VX_STEP_G(a, b, c, d, k, t, s)          \
  a += ((c) & ~(d)) + x[k] + (t);               \
  a += (b) & (d);                               \
  a = rotl(a, s) + (b)
#define VX_STEP_H(a, b, c, d, k, t, s) \
  a += VX_H(b, c, d) + x[k] + (t);     \
  a = rotl(a, s) + (b)
#define VX_STEP_I(a, b, c, d, k, t, s) \
  a += VX_I(b, c, d) + x[k] + (t);     \
  a = rotl(a, s) + (b)

}  // namespace

VMD5::VMD5() { init(); }

VMD5::~VMD5() {
  secureZero(state_, sizeof state_);
  secureZero(savedState_, sizeof savedState_);
  secureZero(x_, sizeof x_);
  secureZero(savedBlock_, sizeof savedBlock_);
}

void VMD5::reset() {
  VMessageDigest::reset();
  std::memcpy(state_, kInit, sizeof state_);
}

void VMD5::save() {
  std::memcpy(savedState_, state_, sizeof state_);
  std::memcpy(savedBlock_, block_, sizeof savedBlock_);
}

void VMD5::restore() {
  std::memcpy(state_, savedState_, sizeof state_);
  std::memcpy(block_, savedBlock_, sizeof savedBlock_);
}

void VMD5::generateDigest() {
  const std::uint64_t bits =
      ((static_cast<std::uint64_t>(countHigh_) << 32) | countLow_) * 8u;
  update(static_cast<std::uint8_t>(0x80));
  while (countLow_ % 64 != 56) update(static_cast<std::uint8_t>(0));
  for (int k = 0; k < 8; ++k) update(static_cast<std::uint8_t>(bits >> (8 * k)));
  for (int w = 0; w < 4; ++w) {
    for (int k = 0; k < 4; ++k) {
      digestOut_[4 * w + k] = static_cast<std::uint8_t>(state_[w] >> (8 * k));
    }
  }
}

void VMD5::transform() { compress(block_); }

void VMD5::transformBlocks(const std::uint8_t* blocks, std::size_t count) {
  for (std::size_t b = 0; b < count; ++b) compress(blocks + 64 * b);
}

void VMD5::compress(const std::uint8_t* block) {
  std::uint32_t* x = x_;
  for (int k = 0; k < 16; ++k) x[k] = load32le(block + 4 * k);
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];

  VX_STEP_F(a, b, c, d, 0, 0xd76aa478, 7);
  VX_STEP_F(d, a, b, c, 1, 0xe8c7b756, 12);
  VX_STEP_F(c, d, a, b, 2, 0x242070db, 17);
  VX_STEP_F(b, c, d, a, 3, 0xc1bdceee, 22);
  VX_STEP_F(a, b, c, d, 4, 0xf57c0faf, 7);
  VX_STEP_F(d, a, b, c, 5, 0x4787c62a, 12);
  VX_STEP_F(c, d, a, b, 6, 0xa8304613, 17);
  VX_STEP_F(b, c, d, a, 7, 0xfd469501, 22);
  VX_STEP_F(a, b, c, d, 8, 0x698098d8, 7);
  VX_STEP_F(d, a, b, c, 9, 0x8b44f7af, 12);
  VX_STEP_F(c, d, a, b, 10, 0xffff5bb1, 17);
  VX_STEP_F(b, c, d, a, 11, 0x895cd7be, 22);
  VX_STEP_F(a, b, c, d, 12, 0x6b901122, 7);
  VX_STEP_F(d, a, b, c, 13, 0xfd987193, 12);
  VX_STEP_F(c, d, a, b, 14, 0xa679438e, 17);
  VX_STEP_F(b, c, d, a, 15, 0x49b40821, 22);

  VX_STEP_G(a, b, c, d, 1, 0xf61e2562, 5);
  VX_STEP_G(d, a, b, c, 6, 0xc040b340, 9);
  VX_STEP_G(c, d, a, b, 11, 0x265e5a51, 14);
  VX_STEP_G(b, c, d, a, 0, 0xe9b6c7aa, 20);
  VX_STEP_G(a, b, c, d, 5, 0xd62f105d, 5);
  VX_STEP_G(d, a, b, c, 10, 0x02441453, 9);
  VX_STEP_G(c, d, a, b, 15, 0xd8a1e681, 14);
  VX_STEP_G(b, c, d, a, 4, 0xe7d3fbc8, 20);
  VX_STEP_G(a, b, c, d, 9, 0x21e1cde6, 5);
  VX_STEP_G(d, a, b, c, 14, 0xc33707d6, 9);
  VX_STEP_G(c, d, a, b, 3, 0xf4d50d87, 14);
  VX_STEP_G(b, c, d, a, 8, 0x455a14ed, 20);
  VX_STEP_G(a, b, c, d, 13, 0xa9e3e905, 5);
  VX_STEP_G(d, a, b, c, 2, 0xfcefa3f8, 9);
  VX_STEP_G(c, d, a, b, 7, 0x676f02d9, 14);
  VX_STEP_G(b, c, d, a, 12, 0x8d2a4c8a, 20);

  VX_STEP_H(a, b, c, d, 5, 0xfffa3942, 4);
  VX_STEP_H(d, a, b, c, 8, 0x8771f681, 11);
  VX_STEP_H(c, d, a, b, 11, 0x6d9d6122, 16);
  VX_STEP_H(b, c, d, a, 14, 0xfde5380c, 23);
  VX_STEP_H(a, b, c, d, 1, 0xa4beea44, 4);
  VX_STEP_H(d, a, b, c, 4, 0x4bdecfa9, 11);
  VX_STEP_H(c, d, a, b, 7, 0xf6bb4b60, 16);
  VX_STEP_H(b, c, d, a, 10, 0xbebfbc70, 23);
  VX_STEP_H(a, b, c, d, 13, 0x289b7ec6, 4);
  VX_STEP_H(d, a, b, c, 0, 0xeaa127fa, 11);
  VX_STEP_H(c, d, a, b, 3, 0xd4ef3085, 16);
  VX_STEP_H(b, c, d, a, 6, 0x04881d05, 23);
  VX_STEP_H(a, b, c, d, 9, 0xd9d4d039, 4);
  VX_STEP_H(d, a, b, c, 12, 0xe6db99e5, 11);
  VX_STEP_H(c, d, a, b, 15, 0x1fa27cf8, 16);
  VX_STEP_H(b, c, d, a, 2, 0xc4ac5665, 23);

  VX_STEP_I(a, b, c, d, 0, 0xf4292244, 6);
  VX_STEP_I(d, a, b, c, 7, 0x432aff97, 10);
  VX_STEP_I(c, d, a, b, 14, 0xab9423a7, 15);
  VX_STEP_I(b, c, d, a, 5, 0xfc93a039, 21);
  VX_STEP_I(a, b, c, d, 12, 0x655b59c3, 6);
  VX_STEP_I(d, a, b, c, 3, 0x8f0ccc92, 10);
  VX_STEP_I(c, d, a, b, 10, 0xffeff47d, 15);
  VX_STEP_I(b, c, d, a, 1, 0x85845dd1, 21);
  VX_STEP_I(a, b, c, d, 8, 0x6fa87e4f, 6);
  VX_STEP_I(d, a, b, c, 15, 0xfe2ce6e0, 10);
  VX_STEP_I(c, d, a, b, 6, 0xa3014314, 15);
  VX_STEP_I(b, c, d, a, 13, 0x4e0811a1, 21);
  VX_STEP_I(a, b, c, d, 4, 0xf7537e82, 6);
  VX_STEP_I(d, a, b, c, 11, 0xbd3af235, 10);
  VX_STEP_I(c, d, a, b, 2, 0x2ad7d2bb, 15);
  VX_STEP_I(b, c, d, a, 9, 0xeb86d391, 21);

  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

}  // namespace vexlor
