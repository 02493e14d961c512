// The compression functions on bare chaining state, and the access that the
// fused loops need to the digest objects.  Internal to the crypto code; the
// rest of the program uses the objects.
#ifndef VEXLOR_CRYPTO_DIGEST_CORES_H_
#define VEXLOR_CRYPTO_DIGEST_CORES_H_

#include <cstddef>
#include <cstdint>

#include "crypto/md5.h"
#include "crypto/sha1.h"

namespace vexlor {

// `blocks` whole 64-byte blocks from `p` into the chaining state.
void md5Blocks(std::uint32_t state[4], const std::uint8_t* p, std::size_t blocks);
// The same for two messages at once, `blocks` from each.
void md5Blocks2(std::uint32_t first[4], const std::uint8_t* p, std::uint32_t second[4],
                const std::uint8_t* q, std::size_t blocks);
void sha1BlocksPortable(std::uint32_t state[5], const std::uint8_t* p, std::size_t blocks);
#if !defined(VEXLOR_PORTABLE_CRYPTO) && defined(__x86_64__)
#define VEXLOR_HAVE_SHANI 1
// Only where cryptoPaths().shaExtensions says the CPU has them.
void sha1BlocksShaNi(std::uint32_t state[5], const std::uint8_t* p, std::size_t blocks);
#endif
// The path cryptoPaths() selects.
void sha1Blocks(std::uint32_t state[5], const std::uint8_t* p, std::size_t blocks);

// The padded end of a message of `messageLength` bytes whose last
// `tailLength` (< 64) bytes are `tail`: the tail, 0x80, zeros and the bit
// count, least significant byte first for MD5, most significant first for
// SHA-1.  Returns the padded length, 64 or 128.
enum class ByteOrder { little, big };
int padMessage(const std::uint8_t* tail, int tailLength, std::uint64_t messageLength,
               ByteOrder countOrder, std::uint8_t pad[128]);
// `count` words into 4 * count bytes of the given order.
void storeWords(const std::uint32_t* words, int count, ByteOrder order, std::uint8_t* out);

// Final padding of MD5 / SHA-1 on a copy of the state: `tail` holds the
// `tailLength` (< 64) buffered bytes, `messageLength` counts all bytes fed.
void md5Final(const std::uint32_t state[4], const std::uint8_t* tail, int tailLength,
              std::uint64_t messageLength, std::uint8_t out[16]);
void sha1Final(const std::uint32_t state[5], const std::uint8_t* tail, int tailLength,
               std::uint64_t messageLength, std::uint8_t out[20]);

// Lets the fused loops advance the objects' state directly.
struct DigestInternals {
  static std::uint32_t* state(VMD5& d) { return d.state_; }
  static std::uint32_t* state(VSHA1& d) { return d.state_; }
  static int fill(const VMessageDigest& d) { return d.fill_; }
  static const std::uint8_t* buffer(const VMessageDigest& d) { return d.block_; }
  static std::uint64_t count(const VMessageDigest& d) {
    return static_cast<std::uint64_t>(d.countHigh_) << 32 | d.countLow_;
  }
  // Counts `bytes` fed as whole blocks, which leaves fill at 0.
  static void addCount(VMessageDigest& d, std::size_t bytes) {
    const std::uint64_t n = count(d) + bytes;
    d.countHigh_ = static_cast<std::uint32_t>(n >> 32);
    d.countLow_ = static_cast<std::uint32_t>(n);
  }
};

}  // namespace vexlor

#endif  // VEXLOR_CRYPTO_DIGEST_CORES_H_
