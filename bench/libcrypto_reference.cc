#include "libcrypto_reference.h"

#include <openssl/md5.h>
#include <openssl/rc4.h>
#include <openssl/sha.h>

#include <cstring>

namespace vexlor::bench {
namespace {

// A digest that does not end the computation: finalise a copy.
void md5Now(const MD5_CTX& c, std::uint8_t* out) {
  MD5_CTX copy = c;
  MD5_Final(out, &copy);
}
void sha1Now(const SHA_CTX& c, std::uint8_t* out) {
  SHA_CTX copy = c;
  SHA1_Final(out, &copy);
}

// The seven mixes of the 16-byte MD5 k and the 20-byte SHA-1 h as plain byte
// expressions, the way anyone would write them down: byte i of block op
// takes term(k[i], h[i]), and bytes 0 to 3 also term(k[i], h[16 + i]).
inline void mixInto(std::uint8_t* m, unsigned x, unsigned y) {
  const unsigned sum = x + y;
  const unsigned product = x * y;
  m[0] ^= static_cast<std::uint8_t>(sum > 255 ? sum + 1 : sum);
  m[16] ^= static_cast<std::uint8_t>(x ^ y);
  m[32] ^= static_cast<std::uint8_t>((product & 0xFF) ^ (product >> 8));
  m[48] ^= static_cast<std::uint8_t>(x | y);
  m[64] ^= static_cast<std::uint8_t>(x & y);
  m[80] ^= static_cast<std::uint8_t>(x >= y ? x - y : y - x - 1);
  m[96] ^= static_cast<std::uint8_t>(y >= x ? y - x : x - y - 1);
}

void mixPlain(const std::uint8_t k[16], const std::uint8_t h[20], std::uint8_t m[112]) {
  std::memset(m, 0, 112);
  for (int i = 0; i < 16; ++i) mixInto(m + i, k[i], h[i]);
  for (int i = 0; i < 4; ++i) mixInto(m + i, k[i], h[16 + i]);
}

}  // namespace

// One running MD5 and one running SHA-1, each read by finalising a copy.
void referenceKeyFromSecret(const std::uint8_t* secret, int secretLength, std::uint8_t out[32],
                            int iterations) {
  const auto length = static_cast<std::size_t>(secretLength);
  std::uint8_t k[32] = {}, h[40] = {}, m[112];
  MD5_CTX md5;
  SHA_CTX sha1;
  MD5_Init(&md5);
  SHA1_Init(&sha1);
  MD5_Update(&md5, secret, length);
  SHA1_Update(&sha1, secret, length);
  md5Now(md5, k);
  sha1Now(sha1, h);
  for (int n = 0; n <= iterations; ++n) {
    mixPlain(k, h, m);
    MD5_Update(&md5, m, sizeof m);
    MD5_Update(&md5, secret, length);
    SHA1_Update(&sha1, m, sizeof m);
    SHA1_Update(&sha1, secret, length);
    const bool last = n == iterations;  // the final step is kept beside the latest
    md5Now(md5, last ? k + 16 : k);
    sha1Now(sha1, last ? h + 20 : h);
  }
  for (int i = 0; i < 32; ++i) out[i] = static_cast<std::uint8_t>(k[i] ^ h[i]);
}

struct ReferenceRc4 {
  RC4_KEY key;
};

ReferenceRc4* newReferenceRc4(const std::uint8_t key[16]) {
  auto* r = new ReferenceRc4;
  RC4_set_key(&r->key, 16, key);
  return r;
}

void deleteReferenceRc4(ReferenceRc4* rc4) { delete rc4; }

void referenceSeal(ReferenceRc4* rc4, std::uint8_t* block, int n, int length) {
  SHA_CTX inner;
  SHA1_Init(&inner);
  SHA1_Update(&inner, block, static_cast<std::size_t>(8 + n));
  SHA1_Update(&inner, block + 28 + n, static_cast<std::size_t>(length - 28 - n));
  SHA1_Final(block + 8 + n, &inner);
  RC4(&rc4->key, static_cast<std::size_t>(length - 8), block + 8, block + 8);
  MD5(block, static_cast<std::size_t>(length), block + length);
}

bool referenceOpen(ReferenceRc4* rc4, std::uint8_t* block, int n, int e) {
  std::uint8_t outer[16], inner[20];
  MD5(block, static_cast<std::size_t>(8 + e), outer);
  RC4(&rc4->key, static_cast<std::size_t>(e), block + 8, block + 8);
  SHA_CTX c;
  SHA1_Init(&c);
  SHA1_Update(&c, block, static_cast<std::size_t>(8 + n));
  SHA1_Update(&c, block + 28 + n, static_cast<std::size_t>(e - 20 - n));
  SHA1_Final(inner, &c);
  return std::memcmp(outer, block + 8 + e, 16) == 0 && std::memcmp(inner, block + 8 + n, 20) == 0;
}

void referenceMd5(const std::uint8_t* p, std::size_t n, std::uint8_t out[16]) { MD5(p, n, out); }
void referenceSha1(const std::uint8_t* p, std::size_t n, std::uint8_t out[20]) { SHA1(p, n, out); }
void referenceRc4(ReferenceRc4* rc4, std::uint8_t* p, std::size_t n) { RC4(&rc4->key, n, p, p); }

}  // namespace vexlor::bench
