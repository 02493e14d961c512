// An MD5 and a SHA-1 fed the same bytes, as the key derivation runs them.
//
// Because both see every byte, they reach each block boundary together, and
// where the CPU allows it (cryptoPaths().fusedLoops) whole blocks and the
// final padding of a digest go through both compressions at once
// (crypto/fused_blocks.h); otherwise each object is fed on its own.  The
// digests are exactly those of a VMD5 and a VSHA1 given the same updates.
#ifndef VEXLOR_CRYPTO_DUAL_DIGEST_H_
#define VEXLOR_CRYPTO_DUAL_DIGEST_H_

#include <cstdint>

#include "crypto/md5.h"
#include "crypto/sha1.h"

namespace vexlor {

// As md5.update(data, length); sha1.update(data, length), for two digests
// that have been fed the same bytes so far.
void updateBoth(VMD5& md5, VSHA1& sha1, const void* data, int length);

class VDualDigest {
 public:
  void update(const void* data, int length) { updateBoth(md5_, sha1_, data, length); }
  // The MD5 into md5Out (16 bytes) and the SHA-1 into sha1Out (20 bytes) of
  // everything fed so far; the computation goes on.
  void digests(std::uint8_t* md5Out, std::uint8_t* sha1Out);

 private:
  VMD5 md5_;
  VSHA1 sha1_;
};

}  // namespace vexlor

#endif  // VEXLOR_CRYPTO_DUAL_DIGEST_H_
