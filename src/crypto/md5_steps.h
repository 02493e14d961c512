// The 64 steps of the MD5 compression function (RFC 1321, section 3.4) as one
// macro, so that the plain compression and the fused record loops share a
// single copy of the constants, rotations and message-word order.
//
// VX_MD5_STEPS(a, b, c, d, X, HOOK) runs the steps on the working variables,
// reading message word k as X(k); after step k (0 to 63) it expands HOOK(k),
// where a fused loop slips in independent work.  The forms of the auxiliary
// functions keep the chain through b short: F selects by b; G is split into
// two disjoint terms of which only the second waits for b; the additions of
// the message word and the constant never wait for the chain.
//
// Internal to the crypto code.
#ifndef VEXLOR_CRYPTO_MD5_STEPS_H_
#define VEXLOR_CRYPTO_MD5_STEPS_H_

#include <cstdint>
#include <cstring>

namespace vexlor::md5_detail {

inline constexpr std::uint32_t kInit[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

inline std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// A message word as the fast paths of x86-64, a little-endian machine, load
// it: one unaligned load.
inline std::uint32_t loadWordX86(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Two independent messages in one pass: every operation of the steps on a
// pair of words, one of each chain.  One chain leaves most of the core's
// integer units waiting on its latency; the second fills them, so two
// messages take little more time than one (twice the bytes a second in the
// micro-benchmark).
struct Lanes2 {
  std::uint32_t x, y;
};
inline Lanes2 operator+(Lanes2 a, Lanes2 b) { return {a.x + b.x, a.y + b.y}; }
inline Lanes2 operator+(Lanes2 a, std::uint32_t b) { return {a.x + b, a.y + b}; }
inline Lanes2& operator+=(Lanes2& a, Lanes2 b) { return a = a + b; }
inline Lanes2 operator^(Lanes2 a, Lanes2 b) { return {a.x ^ b.x, a.y ^ b.y}; }
inline Lanes2 operator&(Lanes2 a, Lanes2 b) { return {a.x & b.x, a.y & b.y}; }
inline Lanes2 operator|(Lanes2 a, Lanes2 b) { return {a.x | b.x, a.y | b.y}; }
inline Lanes2 operator~(Lanes2 a) { return {~a.x, ~a.y}; }
inline Lanes2 rotl(Lanes2 a, int n) { return {rotl(a.x, n), rotl(a.y, n)}; }

}  // namespace vexlor::md5_detail

#define VX_MD5_F(a, b, c, d, x, t, s)                         \
  a += (x) + static_cast<std::uint32_t>(t);                   \
  a += (d) ^ ((b) & ((c) ^ (d)));                             \
  a = ::vexlor::md5_detail::rotl(a, s) + (b)
#define VX_MD5_G(a, b, c, d, x, t, s)                         \
  a += (x) + static_cast<std::uint32_t>(t) + ((c) & ~(d));    \
  a += (b) & (d);                                             \
  a = ::vexlor::md5_detail::rotl(a, s) + (b)
#define VX_MD5_H(a, b, c, d, x, t, s)                         \
  a += (x) + static_cast<std::uint32_t>(t);                   \
  a += (b) ^ ((c) ^ (d));                                     \
  a = ::vexlor::md5_detail::rotl(a, s) + (b)
#define VX_MD5_I(a, b, c, d, x, t, s)                         \
  a += (x) + static_cast<std::uint32_t>(t);                   \
  a += (c) ^ ((b) | ~(d));                                    \
  a = ::vexlor::md5_detail::rotl(a, s) + (b)

// clang-format off
#define VX_MD5_STEPS(a, b, c, d, X, HOOK)                                   \
  VX_MD5_F(a, b, c, d, X(0), 0xd76aa478, 7);   HOOK(0);                     \
  VX_MD5_F(d, a, b, c, X(1), 0xe8c7b756, 12);  HOOK(1);                     \
  VX_MD5_F(c, d, a, b, X(2), 0x242070db, 17);  HOOK(2);                     \
  VX_MD5_F(b, c, d, a, X(3), 0xc1bdceee, 22);  HOOK(3);                     \
  VX_MD5_F(a, b, c, d, X(4), 0xf57c0faf, 7);   HOOK(4);                     \
  VX_MD5_F(d, a, b, c, X(5), 0x4787c62a, 12);  HOOK(5);                     \
  VX_MD5_F(c, d, a, b, X(6), 0xa8304613, 17);  HOOK(6);                     \
  VX_MD5_F(b, c, d, a, X(7), 0xfd469501, 22);  HOOK(7);                     \
  VX_MD5_F(a, b, c, d, X(8), 0x698098d8, 7);   HOOK(8);                     \
  VX_MD5_F(d, a, b, c, X(9), 0x8b44f7af, 12);  HOOK(9);                     \
  VX_MD5_F(c, d, a, b, X(10), 0xffff5bb1, 17); HOOK(10);                    \
  VX_MD5_F(b, c, d, a, X(11), 0x895cd7be, 22); HOOK(11);                    \
  VX_MD5_F(a, b, c, d, X(12), 0x6b901122, 7);  HOOK(12);                    \
  VX_MD5_F(d, a, b, c, X(13), 0xfd987193, 12); HOOK(13);                    \
  VX_MD5_F(c, d, a, b, X(14), 0xa679438e, 17); HOOK(14);                    \
  VX_MD5_F(b, c, d, a, X(15), 0x49b40821, 22); HOOK(15);                    \
  VX_MD5_G(a, b, c, d, X(1), 0xf61e2562, 5);   HOOK(16);                    \
  VX_MD5_G(d, a, b, c, X(6), 0xc040b340, 9);   HOOK(17);                    \
  VX_MD5_G(c, d, a, b, X(11), 0x265e5a51, 14); HOOK(18);                    \
  VX_MD5_G(b, c, d, a, X(0), 0xe9b6c7aa, 20);  HOOK(19);                    \
  VX_MD5_G(a, b, c, d, X(5), 0xd62f105d, 5);   HOOK(20);                    \
  VX_MD5_G(d, a, b, c, X(10), 0x02441453, 9);  HOOK(21);                    \
  VX_MD5_G(c, d, a, b, X(15), 0xd8a1e681, 14); HOOK(22);                    \
  VX_MD5_G(b, c, d, a, X(4), 0xe7d3fbc8, 20);  HOOK(23);                    \
  VX_MD5_G(a, b, c, d, X(9), 0x21e1cde6, 5);   HOOK(24);                    \
  VX_MD5_G(d, a, b, c, X(14), 0xc33707d6, 9);  HOOK(25);                    \
  VX_MD5_G(c, d, a, b, X(3), 0xf4d50d87, 14);  HOOK(26);                    \
  VX_MD5_G(b, c, d, a, X(8), 0x455a14ed, 20);  HOOK(27);                    \
  VX_MD5_G(a, b, c, d, X(13), 0xa9e3e905, 5);  HOOK(28);                    \
  VX_MD5_G(d, a, b, c, X(2), 0xfcefa3f8, 9);   HOOK(29);                    \
  VX_MD5_G(c, d, a, b, X(7), 0x676f02d9, 14);  HOOK(30);                    \
  VX_MD5_G(b, c, d, a, X(12), 0x8d2a4c8a, 20); HOOK(31);                    \
  VX_MD5_H(a, b, c, d, X(5), 0xfffa3942, 4);   HOOK(32);                    \
  VX_MD5_H(d, a, b, c, X(8), 0x8771f681, 11);  HOOK(33);                    \
  VX_MD5_H(c, d, a, b, X(11), 0x6d9d6122, 16); HOOK(34);                    \
  VX_MD5_H(b, c, d, a, X(14), 0xfde5380c, 23); HOOK(35);                    \
  VX_MD5_H(a, b, c, d, X(1), 0xa4beea44, 4);   HOOK(36);                    \
  VX_MD5_H(d, a, b, c, X(4), 0x4bdecfa9, 11);  HOOK(37);                    \
  VX_MD5_H(c, d, a, b, X(7), 0xf6bb4b60, 16);  HOOK(38);                    \
  VX_MD5_H(b, c, d, a, X(10), 0xbebfbc70, 23); HOOK(39);                    \
  VX_MD5_H(a, b, c, d, X(13), 0x289b7ec6, 4);  HOOK(40);                    \
  VX_MD5_H(d, a, b, c, X(0), 0xeaa127fa, 11);  HOOK(41);                    \
  VX_MD5_H(c, d, a, b, X(3), 0xd4ef3085, 16);  HOOK(42);                    \
  VX_MD5_H(b, c, d, a, X(6), 0x04881d05, 23);  HOOK(43);                    \
  VX_MD5_H(a, b, c, d, X(9), 0xd9d4d039, 4);   HOOK(44);                    \
  VX_MD5_H(d, a, b, c, X(12), 0xe6db99e5, 11); HOOK(45);                    \
  VX_MD5_H(c, d, a, b, X(15), 0x1fa27cf8, 16); HOOK(46);                    \
  VX_MD5_H(b, c, d, a, X(2), 0xc4ac5665, 23);  HOOK(47);                    \
  VX_MD5_I(a, b, c, d, X(0), 0xf4292244, 6);   HOOK(48);                    \
  VX_MD5_I(d, a, b, c, X(7), 0x432aff97, 10);  HOOK(49);                    \
  VX_MD5_I(c, d, a, b, X(14), 0xab9423a7, 15); HOOK(50);                    \
  VX_MD5_I(b, c, d, a, X(5), 0xfc93a039, 21);  HOOK(51);                    \
  VX_MD5_I(a, b, c, d, X(12), 0x655b59c3, 6);  HOOK(52);                    \
  VX_MD5_I(d, a, b, c, X(3), 0x8f0ccc92, 10);  HOOK(53);                    \
  VX_MD5_I(c, d, a, b, X(10), 0xffeff47d, 15); HOOK(54);                    \
  VX_MD5_I(b, c, d, a, X(1), 0x85845dd1, 21);  HOOK(55);                    \
  VX_MD5_I(a, b, c, d, X(8), 0x6fa87e4f, 6);   HOOK(56);                    \
  VX_MD5_I(d, a, b, c, X(15), 0xfe2ce6e0, 10); HOOK(57);                    \
  VX_MD5_I(c, d, a, b, X(6), 0xa3014314, 15);  HOOK(58);                    \
  VX_MD5_I(b, c, d, a, X(13), 0x4e0811a1, 21); HOOK(59);                    \
  VX_MD5_I(a, b, c, d, X(4), 0xf7537e82, 6);   HOOK(60);                    \
  VX_MD5_I(d, a, b, c, X(11), 0xbd3af235, 10); HOOK(61);                    \
  VX_MD5_I(c, d, a, b, X(2), 0x2ad7d2bb, 15);  HOOK(62);                    \
  VX_MD5_I(b, c, d, a, X(9), 0xeb86d391, 21);  HOOK(63)
// clang-format on

#endif  // VEXLOR_CRYPTO_MD5_STEPS_H_
