// SHA-1 (FIPS 180-1): initial hash values of section 6.1, constants K of
// section 5, and the schedule W[t] = ROTL1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]).
// Whole blocks go to the SHA extensions where the CPU has them
// (sha1_shani.cc); this file holds the portable compression they must match.
#include "crypto/sha1.h"

#include <cstring>

#include "crypto/crypto_paths.h"
#include "crypto/digest_cores.h"
#include "crypto/secure_zero.h"

namespace vexlor {
namespace {

constexpr std::uint32_t kInit[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476,
                                    0xc3d2e1f0};
// Twenty rounds share a constant: round t takes kK[t / 20], so rounds 40 to 59 use kK[2].
constexpr std::uint32_t kK[4] = {0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xca62c1d6};

// n must lie in 1 to 31, since shifting a 32-bit value by 32 is undefined; the rounds use 1, 5 and
// 30.
inline std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Building the word from bytes gives big-endian order on any host and needs no alignment of p. The
// casts come first because a byte promotes to signed int, where a shift by 24 could reach the sign
// bit.
inline std::uint32_t load32be(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// The schedule lives in a 16-word ring: W[t] replaces W[t-16] in place.
#define VX_SHA1_W(t) w[(t) & 15]
// Adding 13, 8 and 2 modulo 16 is the same as going back 3, 8 and 14 words. For t = 16 it mixes
// w[13], w[8], w[2] and w[0] and stores into w[0]. Each t must be expanded once and in rising
// order, because the store destroys W[t-16].
#define VX_SHA1_EXPAND(t)                                                                  \
  (VX_SHA1_W(t) = rotl(VX_SHA1_W((t) + 13) ^ VX_SHA1_W((t) + 8) ^ VX_SHA1_W((t) + 2) ^ \
                           VX_SHA1_W(t),                                                   \
                       1))
// f is used before b is rotated, so it sees the old b. wt may appear only once, because
// VX_SHA1_EXPAND writes to the ring.
#define VX_SHA1_ROUND(a, b, c, d, e, f, k, wt) \
  e += rotl(a, 5) + (f) + (k) + (wt);          \
  b = rotl(b, 30)
// Takes the bit of c where b is 1 and of d where b is 0, without a NOT.
#define VX_CH(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define VX_PARITY(b, c, d) ((b) ^ (c) ^ (d))
#define VX_MAJ(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))

}  // namespace

void sha1BlocksPortable(std::uint32_t state[5], const std::uint8_t* p, std::size_t blocks) {
  for (; blocks > 0; --blocks, p += 64) {
    std::uint32_t w[16];
    for (int t = 0; t < 16; ++t) w[t] = load32be(p + 4 * t);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // Five rounds per pass rename the variables instead of moving them.
#define VX_FIVE(F, k, W0, W1, W2, W3, W4)           \
  VX_SHA1_ROUND(a, b, c, d, e, F(b, c, d), k, W0); \
  VX_SHA1_ROUND(e, a, b, c, d, F(a, b, c), k, W1); \
  VX_SHA1_ROUND(d, e, a, b, c, F(e, a, b), k, W2); \
  VX_SHA1_ROUND(c, d, e, a, b, F(d, e, a), k, W3); \
  VX_SHA1_ROUND(b, c, d, e, a, F(c, d, e), k, W4)
    for (int t = 0; t < 15; t += 5) {
      VX_FIVE(VX_CH, kK[0], w[t], w[t + 1], w[t + 2], w[t + 3], w[t + 4]);
    }
    // Rounds 15 to 19 straddle a change: w[15] is the last loaded word, and expansion begins at
    // 16.
    VX_FIVE(VX_CH, kK[0], w[15], VX_SHA1_EXPAND(16), VX_SHA1_EXPAND(17), VX_SHA1_EXPAND(18),
            VX_SHA1_EXPAND(19));
    for (int t = 20; t < 40; t += 5) {
      VX_FIVE(VX_PARITY, kK[1], VX_SHA1_EXPAND(t), VX_SHA1_EXPAND(t + 1), VX_SHA1_EXPAND(t + 2),
              VX_SHA1_EXPAND(t + 3), VX_SHA1_EXPAND(t + 4));
    }
    for (int t = 40; t < 60; t += 5) {
      VX_FIVE(VX_MAJ, kK[2], VX_SHA1_EXPAND(t), VX_SHA1_EXPAND(t + 1), VX_SHA1_EXPAND(t + 2),
              VX_SHA1_EXPAND(t + 3), VX_SHA1_EXPAND(t + 4));
    }
    for (int t = 60; t < 80; t += 5) {
      VX_FIVE(VX_PARITY, kK[3], VX_SHA1_EXPAND(t), VX_SHA1_EXPAND(t + 1), VX_SHA1_EXPAND(t + 2),
              VX_SHA1_EXPAND(t + 3), VX_SHA1_EXPAND(t + 4));
    }
#undef VX_FIVE
    // After five rounds the renaming has come full circle, so a again belongs to state[0] here.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    secureZero(w, sizeof w);
  }
}

void sha1Blocks(std::uint32_t state[5], const std::uint8_t* p, std::size_t blocks) {
#ifdef VEXLOR_HAVE_SHANI
  if (cryptoPaths().shaExtensions) {
    sha1BlocksShaNi(state, p, blocks);
    return;
  }
#endif
  sha1BlocksPortable(state, p, blocks);
}

// Finishes on a local copy of the state, so the caller can go on hashing from its own. The 128
// bytes of pad allow for two blocks: SHA-1 padding adds at least 9 bytes, so a 55-byte tail still
// fits one block and a 56-byte tail needs a second.
void sha1Final(const std::uint32_t state[5], const std::uint8_t* tail, int tailLength,
               std::uint64_t messageLength, std::uint8_t out[20]) {
  std::uint8_t pad[128];
  const int padded = padMessage(tail, tailLength, messageLength, ByteOrder::big, pad);
  std::uint32_t s[5] = {state[0], state[1], state[2], state[3], state[4]};
  sha1Blocks(s, pad, static_cast<std::size_t>(padded / 64));
  storeWords(s, 5, ByteOrder::big, out);
  secureZero(pad, sizeof pad);
  secureZero(s, sizeof s);
}

VSHA1::VSHA1() { init(); }

VSHA1::~VSHA1() {
  secureZero(state_, sizeof state_);
  secureZero(savedState_, sizeof savedState_);
  secureZero(savedBlock_, sizeof savedBlock_);
}

void VSHA1::reset() {
  VMessageDigest::reset();
  std::memcpy(state_, kInit, sizeof state_);
}

// There is a single slot, so a second save() replaces the first.
void VSHA1::save() {
  std::memcpy(savedState_, state_, sizeof state_);
  std::memcpy(savedBlock_, block_, sizeof savedBlock_);
}

void VSHA1::restore() {
  std::memcpy(state_, savedState_, sizeof state_);
  std::memcpy(block_, savedBlock_, sizeof savedBlock_);
}

// Padding on a copy, as for MD5: the object stays as it was.
void VSHA1::generateDigest() {
  const std::uint64_t count = static_cast<std::uint64_t>(countHigh_) << 32 | countLow_;
  sha1Final(state_, block_, fill_, count, digestOut_);
}

void VSHA1::transform() { sha1Blocks(state_, block_, 1); }

void VSHA1::transformBlocks(const std::uint8_t* blocks, std::size_t count) {
  sha1Blocks(state_, blocks, count);
}

}  // namespace vexlor
