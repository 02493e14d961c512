#include "libcrypto_reference.h"

#include <openssl/md5.h>
#include <openssl/rc4.h>
#include <openssl/sha.h>

#include <cstring>

#include "crypto/key_mix.h"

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

}  // namespace

void referenceKeyFromSecret(const std::uint8_t* secret, int secretLength, std::uint8_t out[32],
                            int iterations) {
  std::uint8_t k[32] = {}, h[40] = {}, m[112] = {};
  MD5_CTX md5;
  SHA_CTX sha1;
  MD5_Init(&md5);
  SHA1_Init(&sha1);
  MD5_Update(&md5, secret, static_cast<std::size_t>(secretLength));
  md5Now(md5, k);
  SHA1_Update(&sha1, secret, static_cast<std::size_t>(secretLength));
  sha1Now(sha1, h);
  auto round = [&](std::uint8_t* kOut, std::uint8_t* hOut) {
    mixAllOperationsPortable(k, h, m);  // the mix as plainly as it is defined
    MD5_Update(&md5, m, sizeof m);
    MD5_Update(&md5, secret, static_cast<std::size_t>(secretLength));
    md5Now(md5, kOut);
    SHA1_Update(&sha1, m, sizeof m);
    SHA1_Update(&sha1, secret, static_cast<std::size_t>(secretLength));
    sha1Now(sha1, hOut);
  };
  for (int n = 0; n < iterations; ++n) round(k, h);
  round(k + 16, h + 20);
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
