// The per-record work of the pipelines: sealing a data block on the way out,
// checking and deciphering it on the way in.
//
// Every container byte costs an MD5, a SHA-1 and RC4.  Run one after another
// they take about twice as long as MD5 alone; where the CPU allows it, these
// functions run the three side by side over the record (crypto/fused_blocks.h)
// and fall back to the plain sequence of the digest and cipher objects
// otherwise.  Both ways give exactly the same bytes and the same cipher state.
#ifndef VEXLOR_CRYPTO_RECORD_KERNELS_H_
#define VEXLOR_CRYPTO_RECORD_KERNELS_H_

#include <cstdint>

#include "crypto/md5.h"
#include "crypto/sha1.h"
#include "crypto/symmetric_cipher.h"

namespace vexlor {

// `block` holds a data block up to the end of its EOF flag field (`length`
// bytes): block header, n data bytes, 20 bytes reserved for the inner hash,
// the gap filler and the EOF field, all in the clear.  Stores the inner hash,
// enciphers bytes 8 to length - 1 and appends the outer hash.  Returns the
// stored block's length, length + 16.
int sealDataBlock(VSymmetricCipher& cipher, std::uint8_t* block, int n, int length);

enum class BlockCheck { ok, outerMismatch, innerMismatch };

// `block` holds a data block as stored: header, e enciphered bytes, outer
// hash.  Checks the outer hash, deciphers the e bytes in place and checks the
// inner hash.  The e bytes are deciphered and the cipher moves on by e bytes
// whatever the outcome, so that a reader that goes on past a damaged block
// (recovery) stays in step with the keystream.
BlockCheck openDataBlock(VSymmetricCipher& cipher, std::uint8_t* block, int n, int e);

// Checks only the outer hash of a stored block, for the keyless test.
BlockCheck checkOuterHash(const std::uint8_t* block, int e);
// The same for two blocks at once, in about the time of one.
void checkOuterHashes(const std::uint8_t* first, int firstE, BlockCheck* firstCheck,
                      const std::uint8_t* second, int secondE, BlockCheck* secondCheck);

// The same two steps with the keystream given instead of drawn from a cipher,
// for a pipeline in which one thread runs the cipher ahead and others work on
// the records: `keystream` holds the stretch for the enciphered part (the
// bytes from block offset 8 on; length - 8 bytes for sealing, e for opening).
// Given the keystream the cipher would have used, the block comes out exactly
// as from sealDataBlock() or openDataBlock().
int sealDataBlockWith(const std::uint8_t* keystream, std::uint8_t* block, int n, int length);
BlockCheck openDataBlockWith(const std::uint8_t* keystream, std::uint8_t* block, int n, int e);

// The same two steps cut in two, for two threads: one takes the inner hash
// (the plain text), the other runs the cipher over the records in order with
// the outer hash (the stored bytes) alongside it.  Sealing is
// storeInnerHash() then encipherDataBlock(); opening is decipherDataBlock()
// then, if that found the block intact, checkInnerHash().  Both ways give
// the bytes, the verdicts and the cipher state of sealDataBlock() and
// openDataBlock().
void storeInnerHash(std::uint8_t* block, int n, int length);
// Enciphers bytes 8 to length - 1 and appends the outer hash; returns
// length + 16.
int encipherDataBlock(VSymmetricCipher& cipher, std::uint8_t* block, int length);
// Checks the outer hash and deciphers the e bytes in place whatever it says;
// ok or outerMismatch.
BlockCheck decipherDataBlock(VSymmetricCipher& cipher, std::uint8_t* block, int e);
// Appends the outer hash to a block enciphered up to `length` by the bare
// cipher: the last part of encipherDataBlock() on its own.
void storeOuterHash(std::uint8_t* block, int length);
// The same for two blocks at once, in about the time of one.
void storeOuterHashes(std::uint8_t* first, int firstLength, std::uint8_t* second, int secondLength);
// ok or innerMismatch, for a block that decipherDataBlock() turned.
BlockCheck checkInnerHash(const std::uint8_t* block, int n, int e);

// A block for the kernels that take the hashes of several at once: its data
// length n and its length as the functions above take it (sealing: up to the
// end of its EOF field; opening: e).
struct HashedBlock {
  std::uint8_t* block;
  int n;
  int length;
};
// The thread that takes the hashes beside a worker running the cipher meets
// records at two stages, and takes two hashes of each stage at once, the
// four chains side by side in not much more than the time of one MD5.
// Sealing: the inner hashes of `plain` (as storeInnerHash()) and the outer
// hashes of `enciphered` (as storeOuterHash()).
void storeInnerAndOuterHashes(const HashedBlock plain[2], const HashedBlock enciphered[2]);
// Opening: the outer checks of `stored` (as checkOuterHash()) and the inner
// checks of `deciphered` (as checkInnerHash()).
void checkOuterAndInnerHashes(const HashedBlock stored[2], BlockCheck outer[2], const HashedBlock deciphered[2],
                              BlockCheck inner[2]);

}  // namespace vexlor

#endif  // VEXLOR_CRYPTO_RECORD_KERNELS_H_
