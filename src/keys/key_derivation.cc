#include "keys/key_derivation.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "crypto/crypto_paths.h"
#include "crypto/derivation_finish.h"
#include "crypto/digest_cores.h"
#include "crypto/fused_blocks.h"
#include "crypto/key_mix.h"
#include "crypto/secure_zero.h"
#include "platform/console.h"
#include "platform/report_text.h"
#include "platform/secure_memory.h"

namespace vexlor {
namespace {

constexpr int kOperations = 7;
constexpr int kMixLength = 16 * kOperations;

}  // namespace

bool mixDigests(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, int operation,
                Reporter* reporter) {
  std::memset(out, 0, 16);
  if (operation < 0 || operation >= kOperations) {
    tell(reporter, "mathHash: illegal operation %d\n", operation);
    return false;
  }
  // 20 terms into 16 bytes: out[0..3] receive two each.
  for (int i = 0; i < 20; ++i) out[i % 16] ^= keyMixTerm(a[i % 16], b[i], operation);
  return true;
}

namespace {

// The running state of one derivation; wiped when it goes.
//
// Both digests are fed the same bytes, so one pending buffer serves both and
// every compression runs them side by side (crypto/fused_blocks.h).  The
// digest of each iteration finishes a copy of the chaining states over the
// padded tail, written in place behind the pending bytes, which the next mix
// overwrites anyway; only the SHA-1 copy of the last block, whose bit count
// is big-endian, is a second buffer.  Nothing is wiped between iterations:
// everything here is wiped once, when the derivation ends.
class Derivation {
 public:
  Derivation(const std::uint8_t* secret, int secretLength)
      : secret_(secret),
        secretLength_(static_cast<std::size_t>(secretLength)),
        fused_(cryptoPaths().fusedLoops),
        mixAhead_(fused_ && cryptoPaths().vectorMix) {
    // Every byte here follows from the secret.  The pages stay locked after
    // the call: they are the same stack pages at every call, and unlocking
    // them could unlock a caller's data that shares them.
    lockMemory(this, sizeof *this);
    append(secret_, secretLength_);
    compressWholeBlocks();
    digestsInto(k_, h_);
  }
  ~Derivation() {
    secureZero(md5_, sizeof md5_);
    secureZero(sha1_, sizeof sha1_);
    secureZero(md5Copy_, sizeof md5Copy_);
    secureZero(sha1Copy_, sizeof sha1Copy_);
    secureZero(pending_, sizeof pending_);
    secureZero(sha1Tail_, sizeof sha1Tail_);
    secureZero(k_, sizeof k_);
    secureZero(h_, sizeof h_);
    secureZero(&length_, sizeof length_);
  }
  Derivation(const Derivation&) = delete;
  Derivation& operator=(const Derivation&) = delete;

  // One iteration: mix the latest digests, feed the mix and the secret.
  void step() { stepInto(k_, h_); }

  // The final step, kept beside the latest digests, and the key from both.
  int finish(std::uint8_t* out, int outLength, Reporter* reporter) {
    stepInto(k_ + 16, h_ + 20);
    if (outLength < 16 || outLength > 32) {
      tell(reporter, "kfs: illegal keysize %d\n", outLength);
      return 1;
    }
    for (int i = 0; i < outLength; ++i) out[i] = static_cast<std::uint8_t>(k_[i] ^ h_[i]);
    return 0;
  }

 private:
  // Whole blocks in the buffer between compressions: room for a long
  // secret to go through in few calls.
  static constexpr std::size_t kPendingLength = 6 * 64;
  static_assert(kPendingLength >= 63 + kMixLength, "the mix goes in behind a partial block");

  void stepInto(std::uint8_t* md5Out, std::uint8_t* sha1Out) {
    // After compressWholeBlocks() fewer than 64 bytes are pending.
    if (!mixAhead_) mixAllOperations(k_, h_, pending_ + fill_);
    fill_ += kMixLength;
    length_ += kMixLength;
    append(secret_, secretLength_);
    compressWholeBlocks();
    digestsInto(md5Out, sha1Out);
  }

  void compress(std::uint32_t md5[4], const std::uint8_t* md5In, std::uint32_t sha1[5],
                const std::uint8_t* sha1In, std::size_t blocks) {
    if (fused_) {
      fusedMd5Sha1State(md5, md5In, sha1, sha1In, blocks);
    } else {
      md5Blocks(md5, md5In, blocks);
      sha1Blocks(sha1, sha1In, blocks);
    }
  }

  void append(const std::uint8_t* p, std::size_t n) {
    length_ += n;
    while (n > 0) {
      const std::size_t take = std::min(n, kPendingLength - fill_);
      std::memcpy(pending_ + fill_, p, take);
      fill_ += take;
      p += take;
      n -= take;
      if (fill_ == kPendingLength) compressWholeBlocks();
    }
  }

  // Leaves fewer than 64 bytes pending, at the start of the buffer.
  void compressWholeBlocks() {
    const std::size_t blocks = fill_ / 64;
    if (blocks == 0) return;
    compress(md5_, pending_, sha1_, pending_, blocks);
    fill_ -= 64 * blocks;
    // A whole block, whatever is pending: a fixed length needs no call, and
    // the bytes behind the pending ones are overwritten before they count.
    std::memcpy(pending_, pending_ + 64 * blocks, 64);  // blocks >= 1: no overlap
  }

  // The digests of everything fed so far; the chaining states go on as they
  // were.  Fewer than 64 bytes are pending.  With mixAhead_ the next
  // iteration's mix of these digests is written behind the pending bytes too.
  void digestsInto(std::uint8_t* md5Out, std::uint8_t* sha1Out) {
    std::uint8_t* tail = pending_;
    const std::size_t padded = fill_ < 56 ? 64 : 128;
    tail[fill_] = 0x80;
    // 63 zeros reach the bit count of either padded length (fill_ >= 56
    // when it is 128), which is written over them.
    std::memset(tail + fill_ + 1, 0, 63);
    const std::uint64_t bits = length_ * 8u;
    storeLittle64(bits, tail + padded - 8);
    // Only the last block differs for SHA-1.
    std::uint8_t* last = tail + padded - 64;
    std::memcpy(sha1Tail_, last, 56);
    storeBig64(bits, sha1Tail_ + 56);
    if (mixAhead_) {
      fusedFinishAndMix(md5_, sha1_, tail, sha1Tail_, padded / 64, md5Out, sha1Out, pending_ + fill_);
      return;
    }
    // The copies are members, not locals: locked, and wiped with the rest.
    std::uint32_t* m = md5Copy_;
    std::uint32_t* s = sha1Copy_;
    std::memcpy(m, md5_, sizeof md5_);
    std::memcpy(s, sha1_, sizeof sha1_);
    if (padded == 128) compress(m, tail, s, tail, 1);
    compress(m, last, s, sha1Tail_, 1);
    for (int w = 0; w < 4; ++w) storeLittle32(m[w], md5Out + 4 * w);
    for (int w = 0; w < 5; ++w) storeBig32(s[w], sha1Out + 4 * w);
  }

  // Whole words at a time; the compiler makes each a single store.
  static void storeLittle32(std::uint32_t v, std::uint8_t* p) {
    if constexpr (std::endian::native != std::endian::little) v = byteswap32(v);
    std::memcpy(p, &v, 4);
  }
  static void storeBig32(std::uint32_t v, std::uint8_t* p) {
    if constexpr (std::endian::native != std::endian::big) v = byteswap32(v);
    std::memcpy(p, &v, 4);
  }
  static void storeLittle64(std::uint64_t v, std::uint8_t* p) {
    storeLittle32(static_cast<std::uint32_t>(v), p);
    storeLittle32(static_cast<std::uint32_t>(v >> 32), p + 4);
  }
  static void storeBig64(std::uint64_t v, std::uint8_t* p) {
    storeBig32(static_cast<std::uint32_t>(v >> 32), p);
    storeBig32(static_cast<std::uint32_t>(v), p + 4);
  }
  static std::uint32_t byteswap32(std::uint32_t v) {
    return (v >> 24) | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u) | (v << 24);
  }

  const std::uint8_t* secret_;
  std::size_t secretLength_;
  bool fused_;
  bool mixAhead_;  // the digests are finished and mixed in one pass
  std::uint32_t md5_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  std::uint32_t sha1_[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  std::uint32_t md5Copy_[4] = {};  // finishing the digests
  std::uint32_t sha1Copy_[5] = {};
  std::uint64_t length_ = 0;  // bytes fed
  std::size_t fill_ = 0;      // bytes pending
  // The pending bytes, and behind them room for the padding of a digest.
  std::uint8_t pending_[kPendingLength + 128] = {};
  std::uint8_t sha1Tail_[64] = {};
  std::uint8_t k_[32] = {};  // 0..15 latest MD5, 16..31 MD5 of the final step
  std::uint8_t h_[40] = {};  // 0..19 latest SHA-1, 20..39 SHA-1 of the final step
};

// At least `least` iterations, then on until `minimumTime` ms have passed,
// at most `maximum`.
std::int32_t runTimed(Derivation& d, std::int32_t least, std::int32_t maximum,
                      std::int32_t minimumTime, std::int64_t start, Env& env) {
  std::int32_t n = 0;
  while (n < maximum && (n < least || getCurrentTime(env) - start < minimumTime)) {
    d.step();
    ++n;
  }
  return n;
}

// Exactly `count` iterations, telling the count every 1000 when `reporter`
// is given.
std::int32_t runCounted(Derivation& d, std::int32_t count, Reporter* reporter) {
  std::int32_t n = 0;
  for (; n < count; ++n) {
    if (n > 0 && n % 1000 == 0) tell(reporter, "hashing... (%d) \r", n);
    d.step();
  }
  if (n > 0 && n % 1000 == 0) tell(reporter, "hashing... (%d) \r", n);
  return n;
}

}  // namespace

int deriveKey(const std::uint8_t* secret, int secretLength, std::uint8_t* out, int outLength,
              std::int32_t* iterations, std::int32_t maximum, std::int32_t minimumTime,
              Reporter* reporter, bool chatty, Env& env) {
  Derivation d(secret, secretLength);
  const std::int64_t start = getCurrentTime(env);
  Reporter* const chat = chatty ? reporter : nullptr;
  const std::int32_t n = minimumTime != 0 ? runTimed(d, *iterations, maximum, minimumTime, start, env)
                                          : runCounted(d, *iterations, chat);
  if (n > 1) {
    tell(chat, "hashed %d iterations in %lld msec\n", n, static_cast<long long>(getCurrentTime(env) - start));
  }
  *iterations = n;
  return d.finish(out, outLength, reporter);
}

}  // namespace vexlor
