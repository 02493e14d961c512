// The end of one key-derivation iteration in a single pass: both digests
// finished over the padded tail and the seven byte mixes of them written
// straight from the registers that hold the digests, so the next iteration's
// bytes wait for no store and reload of the digests.
//
// Only where cryptoPaths().fusedLoops and cryptoPaths().vectorMix both hold
// (the portable build has the plain calls in its place).  Internal to the key
// derivation.
#ifndef VEXLOR_CRYPTO_DERIVATION_FINISH_H_
#define VEXLOR_CRYPTO_DERIVATION_FINISH_H_

#include <cstddef>
#include <cstdint>

namespace vexlor {

// Copies of the chaining states run over `blocks` (1 or 2) padded blocks at
// `tail`, SHA-1 taking its last block from `sha1Last` instead (its bit count
// is big-endian); the states themselves are left alone.  The digests go to
// `md5Out` and `sha1Out`, and their mixes (as mixAllOperations()) to
// `mixOut`, which may overlap the blocks: it is written after they are read.
void fusedFinishAndMix(const std::uint32_t md5State[4], const std::uint32_t sha1State[5],
                       const std::uint8_t* tail, const std::uint8_t* sha1Last, std::size_t blocks,
                       std::uint8_t md5Out[16], std::uint8_t sha1Out[20], std::uint8_t* mixOut);

}  // namespace vexlor

#endif  // VEXLOR_CRYPTO_DERIVATION_FINISH_H_
