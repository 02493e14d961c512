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

// As, block by block: md5.update(md5In, 64); sha1.update(sha1In, 64);
// rc4 from rc4In to rc4Out (64 bytes); all four pointers then advance by 64.
// Within one block the range written must not overlap the two hashed ranges;
// rc4Out may equal rc4In.  Both digests must have no bytes buffered.
void fusedMd5Sha1Rc4(VMD5& md5, const std::uint8_t* md5In, VSHA1& sha1,
                     const std::uint8_t* sha1In, VC4& rc4, const std::uint8_t* rc4In,
                     std::uint8_t* rc4Out, std::size_t blocks);

}  // namespace vexlor

#endif  // VEXLOR_CRYPTO_FUSED_BLOCKS_H_
