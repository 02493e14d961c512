#include "crypto/record_kernels.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "crypto/crypto_paths.h"
#include "crypto/digest_cores.h"
#include "crypto/fused_blocks.h"
#include "crypto/md5_steps.h"
#include "crypto/rc4_core.h"
#include "crypto/vc4.h"
#include "crypto/xor_bytes.h"
#include "format/layout.h"

namespace vexlor {
namespace {

// A digest block, the unit of the fused loops; the rest is the container's
// block layout.
constexpr int kBlock = 64;
constexpr int kData = kBlockDataOffset;  // the first enciphered byte
constexpr int kInner = kInnerHashLength;
constexpr int kOuter = kDigestFieldLength;
static_assert(kInner == VSHA1::kDigestLength && kOuter == VMD5::kDigestLength);

VC4* fusedCipher(VSymmetricCipher& cipher) {
  if (!cryptoPaths().fusedLoops) return nullptr;
  return dynamic_cast<VC4*>(&cipher);
}

// The inner hash covers the block up to `end` (the end of its EOF field)
// except its own 20 bytes at kData + n; `inner` has seen the first `from` bytes.
const std::uint8_t* innerHash(VSHA1& inner, const std::uint8_t* block, int from, int n, int end) {
  inner.update(block + from, kData + n - from);
  inner.update(block + innerHashOffset(n) + kInner, end - innerHashOffset(n) - kInner);
  return inner.digest();
}

BlockCheck checkInnerHash(VSHA1& inner, const std::uint8_t* block, int from, int n, int e) {
  return std::memcmp(innerHash(inner, block, from, n, kData + e), block + innerHashOffset(n), kInner) == 0
             ? BlockCheck::ok
             : BlockCheck::innerMismatch;
}

void sealPlain(VSymmetricCipher& cipher, std::uint8_t* block, int n, int length) {
  storeInnerHash(block, n, length);
  cipher.encrypt(block + kData, length - kData);
  storeOuterHash(block, length);
}

BlockCheck openPlain(VSymmetricCipher& cipher, std::uint8_t* block, int n, int e) {
  const bool outerOk = checkOuterHash(block, e) == BlockCheck::ok;
  cipher.decrypt(block + kData, e);
  if (!outerOk) return BlockCheck::outerMismatch;
  VSHA1 inner;
  return checkInnerHash(inner, block, 0, n, e);
}

}  // namespace

// In place, one block apart so that no step reads what the same step writes:
// step t hashes block t of the enciphered record with MD5, enciphers block
// t + 1 and takes block t + 2 of the plain text into SHA-1.  The fused steps
// stop before the inner hash, which only exists once SHA-1 has seen the data;
// the last blocks go through the objects one after another.
int sealDataBlock(VSymmetricCipher& cipher, std::uint8_t* block, int n, int length) {
  VC4* rc4 = fusedCipher(cipher);
  const int plainBlocks = (kData + n) / kBlock;  // whole blocks before the inner hash
  if (rc4 == nullptr || plainBlocks < 3) {
    sealPlain(cipher, block, n, length);
    return length + kOuter;
  }
  const int steps = plainBlocks - 2;
  VSHA1 inner;
  VMD5 outer;
  inner.update(block, 2 * kBlock);
  rc4Crypt(*rc4, block + kData, block + kData, kBlock - kData);
  fusedSealSteps(outer, inner, *rc4, block, static_cast<std::size_t>(steps));
  const int hashed = (steps + 2) * kBlock;     // plain text in SHA-1
  const int enciphered = (steps + 1) * kBlock;  // record bytes enciphered
  const int digested = steps * kBlock;          // record bytes in MD5
  std::memcpy(block + innerHashOffset(n), innerHash(inner, block, hashed, n, length), kInner);
  rc4Crypt(*rc4, block + enciphered, block + enciphered, static_cast<std::size_t>(length - enciphered));
  outer.update(block + digested, length - digested);
  std::memcpy(block + length, outer.digest(), kOuter);
  return length + kOuter;
}

// Step t hashes block t + 2 of the stored record with MD5, deciphers block
// t + 1 and takes block t of the plain text into SHA-1.
BlockCheck openDataBlock(VSymmetricCipher& cipher, std::uint8_t* block, int n, int e) {
  VC4* rc4 = fusedCipher(cipher);
  const int plainBlocks = (kData + n) / kBlock;
  const int steps = std::min(plainBlocks, (kData + e) / kBlock - 2);
  if (rc4 == nullptr || steps < 1) return openPlain(cipher, block, n, e);
  VMD5 outer;
  VSHA1 inner;
  outer.update(block, 2 * kBlock);
  rc4Crypt(*rc4, block + kData, block + kData, kBlock - kData);
  fusedOpenSteps(outer, inner, *rc4, block, static_cast<std::size_t>(steps));
  const int digested = (steps + 2) * kBlock;
  const int deciphered = (steps + 1) * kBlock;
  const int hashed = steps * kBlock;
  outer.update(block + digested, kData + e - digested);
  const bool outerOk = std::memcmp(outer.digest(), block + outerDigestOffset(e), kOuter) == 0;
  rc4Crypt(*rc4, block + deciphered, block + deciphered, static_cast<std::size_t>(kData + e - deciphered));
  if (!outerOk) return BlockCheck::outerMismatch;
  return checkInnerHash(inner, block, hashed, n, e);
}

namespace {

// Whole 64-byte blocks that go through the digests together: enough to pay
// for loading their states, few enough to stay in the first-level cache
// between the XOR and the digest that follows it.
constexpr int kBatch = 16;

// Block bytes [from, to) XORed with their keystream, which starts at block
// offset 8; nothing before offset 8 is enciphered.
void xorRange(std::uint8_t* block, const std::uint8_t* keystream, int from, int to) {
  if (from < kData) from = kData;
  if (to > from) xorBytes(block + from, block + from, keystream + (from - kData), to - from);
}

// Runs the digests over whole blocks: `first` over batch i while `second`
// runs over batch i - 1 (the one the XOR in between has already turned),
// MD5 and SHA-1 side by side where the CPU allows it.  Returns the bytes
// `second` has seen; `first` has seen 64 * blocks.
template <typename First, typename Second>
int lagged(First& first, Second& second, std::uint8_t* block, const std::uint8_t* keystream,
           int blocks, bool fused) {
  int done = 0;  // bytes seen by first, and turned by the XOR
  int lag = 0;   // bytes seen by second
  while (done < 64 * blocks) {
    const int size = std::min(64 * kBatch, 64 * blocks - done);
    if (fused && lag < done && done - lag == size) {
      // Both batches are of the same size: one fused pass.
      if constexpr (std::is_same_v<First, VMD5>) {
        fusedMd5Sha1(first, block + done, second, block + lag, static_cast<std::size_t>(size / 64));
      } else {
        fusedMd5Sha1(second, block + lag, first, block + done, static_cast<std::size_t>(size / 64));
      }
      lag = done;
    } else {
      if (lag < done) second.update(block + lag, done - lag);
      lag = done;
      first.update(block + done, size);
    }
    xorRange(block, keystream, done, done + size);
    done += size;
  }
  return lag;
}

}  // namespace

// Inner hash first (the plain text), then the XOR, then the outer hash (the
// stored bytes), batch by batch over the data, so each batch is read while
// it is still in the cache; the rest of the record after the data is short.
int sealDataBlockWith(const std::uint8_t* keystream, std::uint8_t* block, int n, int length) {
  const bool fused = cryptoPaths().fusedLoops;
  VSHA1 inner;
  VMD5 outer;
  const int plainBlocks = (kData + n) / kBlock;
  const int hashed = plainBlocks * kBlock;
  const int digested = lagged(inner, outer, block, keystream, plainBlocks, fused);
  std::memcpy(block + innerHashOffset(n), innerHash(inner, block, hashed, n, length), kInner);
  xorRange(block, keystream, hashed, length);
  outer.update(block + digested, length - digested);
  std::memcpy(block + length, outer.digest(), kOuter);
  return length + kOuter;
}

// Outer hash first (the stored bytes), then the XOR, then the inner hash
// (the plain text).  The whole record is deciphered whatever the outer hash
// says, as openDataBlock() does.
BlockCheck openDataBlockWith(const std::uint8_t* keystream, std::uint8_t* block, int n, int e) {
  const bool fused = cryptoPaths().fusedLoops;
  VMD5 outer;
  VSHA1 inner;
  // The inner hash may run over whole blocks only up to the inner hash field.
  const int plainBlocks = (kData + n) / kBlock;
  const int hashed = lagged(outer, inner, block, keystream, plainBlocks, fused);
  const int digested = plainBlocks * kBlock;
  outer.update(block + digested, kData + e - digested);
  const bool outerOk = std::memcmp(outer.digest(), block + outerDigestOffset(e), kOuter) == 0;
  xorRange(block, keystream, digested, kData + e);
  if (!outerOk) return BlockCheck::outerMismatch;
  return checkInnerHash(inner, block, hashed, n, e);
}

void storeInnerHash(std::uint8_t* block, int n, int length) {
  VSHA1 inner;
  std::memcpy(block + innerHashOffset(n), innerHash(inner, block, 0, n, length), kInner);
}

BlockCheck checkInnerHash(const std::uint8_t* block, int n, int e) {
  VSHA1 inner;
  return checkInnerHash(inner, block, 0, n, e);
}

// Step t hashes block t of the enciphered record and enciphers block t + 2.
int encipherDataBlock(VSymmetricCipher& cipher, std::uint8_t* block, int length) {
  VC4* rc4 = fusedCipher(cipher);
  VMD5 outer;
  int digested = 0;
  if (rc4 == nullptr || length < 3 * kBlock) {
    cipher.encrypt(block + kData, length - kData);
  } else {
    const int steps = length / kBlock - 2;
    rc4Crypt(*rc4, block + kData, block + kData, 2 * kBlock - kData);
    fusedEncipherSteps(outer, *rc4, block, static_cast<std::size_t>(steps));
    const int enciphered = (steps + 2) * kBlock;
    rc4Crypt(*rc4, block + enciphered, block + enciphered, static_cast<std::size_t>(length - enciphered));
    digested = steps * kBlock;
  }
  outer.update(block + digested, length - digested);
  std::memcpy(block + length, outer.digest(), kOuter);
  return length + kOuter;
}

// The first two blocks go into MD5 as stored; then step t deciphers block
// t + 1 and hashes block t + 2.
BlockCheck decipherDataBlock(VSymmetricCipher& cipher, std::uint8_t* block, int e) {
  VC4* rc4 = fusedCipher(cipher);
  const int steps = (kData + e) / kBlock - 2;
  if (rc4 == nullptr || steps < 1) {
    const BlockCheck outer = checkOuterHash(block, e);
    cipher.decrypt(block + kData, e);
    return outer;
  }
  VMD5 outer;
  outer.update(block, 2 * kBlock);
  rc4Crypt(*rc4, block + kData, block + kData, kBlock - kData);
  fusedDecipherSteps(outer, *rc4, block + kBlock, static_cast<std::size_t>(steps));
  const int digested = (steps + 2) * kBlock;
  const int deciphered = (steps + 1) * kBlock;
  outer.update(block + digested, kData + e - digested);
  rc4Crypt(*rc4, block + deciphered, block + deciphered, static_cast<std::size_t>(kData + e - deciphered));
  return std::memcmp(outer.digest(), block + outerDigestOffset(e), kOuter) == 0 ? BlockCheck::ok
                                                                 : BlockCheck::outerMismatch;
}

void storeOuterHash(std::uint8_t* block, int length) {
  VMD5 outer;
  outer.update(block, length);
  std::memcpy(block + length, outer.digest(), kOuter);
}

namespace {

// The MD5 of `length` bytes from `message`, `blocks` whole 64-byte blocks of
// which are already in `state`.
void finishDigest(std::uint32_t state[4], std::size_t blocks, const std::uint8_t* message, std::size_t length,
                  std::uint8_t digest[kOuter]) {
  md5Blocks(state, message + 64 * blocks, length / 64 - blocks);
  md5Final(state, message + length / 64 * 64, static_cast<int>(length % 64), length, digest);
}

// The MD5s of two messages, the two chains side by side over the blocks
// they both have.
void twoDigests(const std::uint8_t* first, std::size_t firstLength, std::uint8_t firstDigest[kOuter],
                const std::uint8_t* second, std::size_t secondLength, std::uint8_t secondDigest[kOuter]) {
  std::uint32_t a[4], b[4];
  std::memcpy(a, md5_detail::kInit, sizeof a);
  std::memcpy(b, md5_detail::kInit, sizeof b);
  const std::size_t both = std::min(firstLength, secondLength) / 64;
  md5Blocks2(a, first, b, second, both);
  finishDigest(a, both, first, firstLength, firstDigest);
  finishDigest(b, both, second, secondLength, secondDigest);
}

BlockCheck outerVerdict(const std::uint8_t digest[kOuter], const std::uint8_t* block, int e) {
  return std::memcmp(digest, block + outerDigestOffset(e), kOuter) == 0 ? BlockCheck::ok
                                                                  : BlockCheck::outerMismatch;
}

}  // namespace

void checkOuterHashes(const std::uint8_t* first, int firstE, BlockCheck* firstCheck,
                      const std::uint8_t* second, int secondE, BlockCheck* secondCheck) {
  std::uint8_t a[kOuter], b[kOuter];
  twoDigests(first, static_cast<std::size_t>(kData + firstE), a, second, static_cast<std::size_t>(kData + secondE),
             b);
  *firstCheck = outerVerdict(a, first, firstE);
  *secondCheck = outerVerdict(b, second, secondE);
}

void storeOuterHashes(std::uint8_t* first, int firstLength, std::uint8_t* second, int secondLength) {
  std::uint8_t a[kOuter], b[kOuter];
  twoDigests(first, static_cast<std::size_t>(firstLength), a, second, static_cast<std::size_t>(secondLength), b);
  std::memcpy(first + firstLength, a, kOuter);
  std::memcpy(second + secondLength, b, kOuter);
}

namespace {

// Two MD5s, of `md5Length[i]` bytes from `md5In[i]`, and two inner hashes, of
// the blocks `inner[i]` up to `innerEnd[i]`, over the whole 64-byte blocks
// that all four have side by side; each one's rest after that.
void fourChains(const std::uint8_t* const md5In[2], const std::size_t md5Length[2],
                std::uint8_t md5Out[2][kOuter], const HashedBlock inner[2], const int innerEnd[2],
                std::uint8_t innerOut[2][kInner]) {
  std::uint32_t md5State[2][4];
  std::memcpy(md5State[0], md5_detail::kInit, sizeof md5State[0]);
  std::memcpy(md5State[1], md5_detail::kInit, sizeof md5State[1]);
  const std::size_t blocks = std::min({md5Length[0] / 64, md5Length[1] / 64,
                                       static_cast<std::size_t>((kData + inner[0].n) / kBlock),
                                       static_cast<std::size_t>((kData + inner[1].n) / kBlock)});
  VSHA1 sha1[2];
  int shaFrom = 0;
  if (cryptoPaths().fusedLoops) {
    fusedTwoMd5TwoSha1State(md5State[0], md5In[0], md5State[1], md5In[1], DigestInternals::state(sha1[0]),
                            inner[0].block, DigestInternals::state(sha1[1]), inner[1].block, blocks);
    DigestInternals::addCount(sha1[0], 64 * blocks);
    DigestInternals::addCount(sha1[1], 64 * blocks);
    shaFrom = static_cast<int>(64 * blocks);
  } else {
    md5Blocks2(md5State[0], md5In[0], md5State[1], md5In[1], blocks);
  }
  for (int k = 0; k < 2; ++k) {
    finishDigest(md5State[k], blocks, md5In[k], md5Length[k], md5Out[k]);
    std::memcpy(innerOut[k], innerHash(sha1[k], inner[k].block, shaFrom, inner[k].n, innerEnd[k]), kInner);
  }
}

}  // namespace

void storeInnerAndOuterHashes(const HashedBlock plain[2], const HashedBlock enciphered[2]) {
  const std::uint8_t* const md5In[2] = {enciphered[0].block, enciphered[1].block};
  const std::size_t md5Length[2] = {static_cast<std::size_t>(enciphered[0].length),
                                    static_cast<std::size_t>(enciphered[1].length)};
  const int innerEnd[2] = {plain[0].length, plain[1].length};
  std::uint8_t outer[2][kOuter], inner[2][kInner];
  fourChains(md5In, md5Length, outer, plain, innerEnd, inner);
  for (int k = 0; k < 2; ++k) {
    std::memcpy(plain[k].block + innerHashOffset(plain[k].n), inner[k], kInner);
    std::memcpy(enciphered[k].block + enciphered[k].length, outer[k], kOuter);
  }
}

void checkOuterAndInnerHashes(const HashedBlock stored[2], BlockCheck outer[2], const HashedBlock deciphered[2],
                              BlockCheck inner[2]) {
  const std::uint8_t* const md5In[2] = {stored[0].block, stored[1].block};
  const std::size_t md5Length[2] = {static_cast<std::size_t>(kData + stored[0].length),
                                    static_cast<std::size_t>(kData + stored[1].length)};
  const int innerEnd[2] = {kData + deciphered[0].length, kData + deciphered[1].length};
  std::uint8_t outerDigest[2][kOuter], innerDigest[2][kInner];
  fourChains(md5In, md5Length, outerDigest, deciphered, innerEnd, innerDigest);
  for (int k = 0; k < 2; ++k) {
    outer[k] = outerVerdict(outerDigest[k], stored[k].block, stored[k].length);
    inner[k] = std::memcmp(innerDigest[k], deciphered[k].block + innerHashOffset(deciphered[k].n), kInner) == 0
                   ? BlockCheck::ok
                   : BlockCheck::innerMismatch;
  }
}

BlockCheck checkOuterHash(const std::uint8_t* block, int e) {
  VMD5 outer;
  outer.update(block, kData + e);
  return std::memcmp(outer.digest(), block + outerDigestOffset(e), kOuter) == 0 ? BlockCheck::ok
                                                                 : BlockCheck::outerMismatch;
}

}  // namespace vexlor
