// MD5 (RFC 1321).  The round constants are the table T of section 3.4,
// T[i] = floor(2^32 * |sin(i + 1)|); the rotation amounts and the order in
// which the rounds take the message words are those of the same section
// (md5_steps.h).  MD5 is one serial chain, so the compression is written for
// the shortest path through it; there is nothing to gain from wider registers.
#include "crypto/md5.h"

#include <cstring>

#include "crypto/digest_cores.h"
#include "crypto/md5_steps.h"
#include "crypto/secure_zero.h"

namespace vexlor {
namespace {

inline std::uint32_t load32le(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

void md5Blocks(std::uint32_t state[4], const std::uint8_t* p, std::size_t blocks) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks > 0; --blocks, p += 64) {
    const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
#define VX_WORD(k) load32le(p + 4 * (k))
#define VX_NOTHING(k)
    VX_MD5_STEPS(a, b, c, d, VX_WORD, VX_NOTHING);
#undef VX_NOTHING
#undef VX_WORD
    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}


void md5Blocks2(std::uint32_t first[4], const std::uint8_t* p, std::uint32_t second[4],
                const std::uint8_t* q, std::size_t blocks) {
  using md5_detail::Lanes2;
  Lanes2 a{first[0], second[0]}, b{first[1], second[1]}, c{first[2], second[2]}, d{first[3], second[3]};
  for (; blocks > 0; --blocks, p += 64, q += 64) {
    const Lanes2 a0 = a, b0 = b, c0 = c, d0 = d;
#define VX_WORDS(k) Lanes2{load32le(p + 4 * (k)), load32le(q + 4 * (k))}
#define VX_NOTHING(k)
    VX_MD5_STEPS(a, b, c, d, VX_WORDS, VX_NOTHING);
#undef VX_NOTHING
#undef VX_WORDS
    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  first[0] = a.x, first[1] = b.x, first[2] = c.x, first[3] = d.x;
  second[0] = a.y, second[1] = b.y, second[2] = c.y, second[3] = d.y;
}

void md5Final(const std::uint32_t state[4], const std::uint8_t* tail, int tailLength,
              std::uint64_t messageLength, std::uint8_t out[16]) {
  std::uint8_t pad[128];
  const int padded = padMessage(tail, tailLength, messageLength, ByteOrder::little, pad);
  std::uint32_t s[4] = {state[0], state[1], state[2], state[3]};
  md5Blocks(s, pad, static_cast<std::size_t>(padded / 64));
  storeWords(s, 4, ByteOrder::little, out);
  secureZero(pad, sizeof pad);
  secureZero(s, sizeof s);
}

VMD5::VMD5() { init(); }

VMD5::~VMD5() {
  secureZero(state_, sizeof state_);
  secureZero(savedState_, sizeof savedState_);
  secureZero(savedBlock_, sizeof savedBlock_);
}

void VMD5::reset() {
  VMessageDigest::reset();
  std::memcpy(state_, md5_detail::kInit, sizeof state_);
}

void VMD5::save() {
  std::memcpy(savedState_, state_, sizeof state_);
  std::memcpy(savedBlock_, block_, sizeof savedBlock_);
}

void VMD5::restore() {
  std::memcpy(state_, savedState_, sizeof state_);
  std::memcpy(block_, savedBlock_, sizeof savedBlock_);
}

// The padding runs on a copy of the state and of the buffered bytes, so the
// object is left as it was even before restore() puts it back; the digest
// equals that of padding fed through update(byte).
void VMD5::generateDigest() {
  const std::uint64_t count = static_cast<std::uint64_t>(countHigh_) << 32 | countLow_;
  md5Final(state_, block_, fill_, count, digestOut_);
}

void VMD5::transform() { md5Blocks(state_, block_, 1); }

void VMD5::transformBlocks(const std::uint8_t* blocks, std::size_t count) {
  md5Blocks(state_, blocks, count);
}

}  // namespace vexlor
