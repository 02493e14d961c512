// MD5, SHA-1 and RC4 run side by side over whole 64-byte blocks.
//
// MD5 is one long serial chain that leaves most of the core idle; the SHA-1
// rounds (on the SHA extensions) and the RC4 keystream are chains of their
// own.  Interleaved step by step in one loop they run in the idle slots, so
// the three cost little more than MD5 alone.  Each function leaves the objects
// exactly as the plain calls named with it would; the record pipeline and the
// key derivation call them where the three streams are block-aligned.
//
// Only on CPUs with the SHA extensions: callers check
// cryptoPaths().fusedLoops first.  Internal to the crypto code and the record
// pipeline.
#ifndef VEXLOR_CRYPTO_FUSED_BLOCKS_H_
#define VEXLOR_CRYPTO_FUSED_BLOCKS_H_

#include <cstddef>
#include <cstdint>

#include "crypto/md5.h"
#include "crypto/sha1.h"
#include "crypto/vc4.h"

namespace vexlor {

// As md5.update(md5In, 64 * blocks); sha1.update(sha1In, 64 * blocks); both
// digests must have no bytes buffered (a whole number of blocks fed so far).
void fusedMd5Sha1(VMD5& md5, const std::uint8_t* md5In, VSHA1& sha1, const std::uint8_t* sha1In,
                  std::size_t blocks);

// The same on bare chaining states.
void fusedMd5Sha1State(std::uint32_t md5State[4], const std::uint8_t* md5In,
                       std::uint32_t sha1State[5], const std::uint8_t* sha1In, std::size_t blocks);

// Two MD5 chains and two SHA-1 chains at once over `blocks` blocks of each
// of their four messages: as md5Blocks2() and sha1Blocks() of each.
void fusedTwoMd5TwoSha1State(std::uint32_t md5X[4], const std::uint8_t* md5InX, std::uint32_t md5Y[4],
                             const std::uint8_t* md5InY, std::uint32_t sha1X[5], const std::uint8_t* sha1InX,
                             std::uint32_t sha1Y[5], const std::uint8_t* sha1InY, std::size_t blocks);

// The steps of the record pipeline, in place on `block`; step t works on
// the 64-byte blocks of the record that start at 64t, 64(t+1) and 64(t+2):
//   seal: MD5 of block t (already enciphered), RC4 over block t + 1, SHA-1
//         of block t + 2 (still plain);
//   open: SHA-1 of block t (already deciphered), RC4 over block t + 1, MD5
//         of block t + 2 (still as stored).
// As the same calls made one after another, block by block.  Both digests
// must have no bytes buffered.
void fusedSealSteps(VMD5& md5, VSHA1& sha1, VC4& rc4, std::uint8_t* block, std::size_t steps);
void fusedOpenSteps(VMD5& md5, VSHA1& sha1, VC4& rc4, std::uint8_t* block, std::size_t steps);

// The same two without SHA-1, for a record whose inner hash another thread
// takes:
//   encipher: MD5 of block t (already enciphered), RC4 over block t + 2 (the
//             MD5 stays a block behind the keystream's stores);
//   decipher: RC4 over block t, MD5 of block t + 1 (still as stored).
void fusedEncipherSteps(VMD5& md5, VC4& rc4, std::uint8_t* block, std::size_t steps);
void fusedDecipherSteps(VMD5& md5, VC4& rc4, std::uint8_t* block, std::size_t steps);

}  // namespace vexlor

#endif  // VEXLOR_CRYPTO_FUSED_BLOCKS_H_
