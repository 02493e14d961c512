// The yardsticks built on libcrypto: its primitives one after another over a
// record, and the key derivation written plainly on its MD5 and SHA-1.
#ifndef VEXLOR_BENCH_LIBCRYPTO_REFERENCE_H_
#define VEXLOR_BENCH_LIBCRYPTO_REFERENCE_H_

#include <cstdint>

namespace vexlor::bench {

// The key derivation's untimed mode (fixed count) written as the
// straightforward loop on libcrypto's digests: the mixes as plain byte
// expressions, one running MD5 and one running SHA-1 read by finalising
// copies.  Same key material as deriveKey (src/keys), for checking and
// timing.
void referenceKeyFromSecret(const std::uint8_t* secret, int secretLength, std::uint8_t out[32],
                            int iterations);

// One data block of n bytes sealed the way the container wants it, by
// libcrypto's SHA-1, RC4 and MD5 run one after another.  `block` holds the
// 8-byte header, the data, 20 free bytes and the gap and EOF field; the key
// is the RC4 state, set up by the caller.
struct ReferenceRc4;
ReferenceRc4* newReferenceRc4(const std::uint8_t key[16]);
void deleteReferenceRc4(ReferenceRc4* rc4);
void referenceSeal(ReferenceRc4* rc4, std::uint8_t* block, int n, int length);
// The reverse: MD5 of the stored block, RC4, SHA-1; true when both match.
bool referenceOpen(ReferenceRc4* rc4, std::uint8_t* block, int n, int e);

// The bare primitives.
void referenceMd5(const std::uint8_t* p, std::size_t n, std::uint8_t out[16]);
void referenceSha1(const std::uint8_t* p, std::size_t n, std::uint8_t out[20]);
void referenceRc4(ReferenceRc4* rc4, std::uint8_t* p, std::size_t n);

}  // namespace vexlor::bench

#endif  // VEXLOR_BENCH_LIBCRYPTO_REFERENCE_H_
