// An MD5 and a SHA-1 fed the same bytes, as the digests of a whole file
// (-c, -C) are.
//
// Because both see every byte, they reach each block boundary together, and
// where the CPU allows it (cryptoPaths().fusedLoops) whole blocks go through
// both compressions at once (crypto/fused_blocks.h); otherwise each object
// is fed on its own.  The objects end exactly as if fed one after the other.
#ifndef VEXLOR_CRYPTO_DUAL_DIGEST_H_
#define VEXLOR_CRYPTO_DUAL_DIGEST_H_

#include <cstdint>

#include "crypto/md5.h"
#include "crypto/sha1.h"

namespace vexlor {

// As md5.update(data, length); sha1.update(data, length), for two digests
// that have been fed the same bytes so far.
void updateBoth(VMD5& md5, VSHA1& sha1, const void* data, int length);

}  // namespace vexlor

#endif  // VEXLOR_CRYPTO_DUAL_DIGEST_H_
