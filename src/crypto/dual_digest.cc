#include "crypto/dual_digest.h"

#include <algorithm>
#include <cstring>

#include "crypto/crypto_paths.h"
#include "crypto/digest_cores.h"
#include "crypto/fused_blocks.h"
#include "crypto/secure_zero.h"

namespace vexlor {

void updateBoth(VMD5& md5, VSHA1& sha1, const void* data, int length) {
  if (length <= 0) return;
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (!cryptoPaths().fusedLoops) {
    md5.update(p, length);
    sha1.update(p, length);
    return;
  }
  const int fill = DigestInternals::fill(md5);
  const int head = std::min(length, fill == 0 ? 0 : 64 - fill);
  md5.update(p, head);
  sha1.update(p, head);
  const int blocks = (length - head) / 64;
  fusedMd5Sha1(md5, p + head, sha1, p + head, static_cast<std::size_t>(blocks));
  const int done = head + 64 * blocks;
  md5.update(p + done, length - done);
  sha1.update(p + done, length - done);
}

// The padding blocks of the two differ only in the byte order of the bit
// count, so both final compressions run side by side as well.
void VDualDigest::digests(std::uint8_t* md5Out, std::uint8_t* sha1Out) {
  if (!cryptoPaths().fusedLoops) {
    std::memcpy(md5Out, md5_.digest(), VMD5::kDigestLength);
    std::memcpy(sha1Out, sha1_.digest(), VSHA1::kDigestLength);
    return;
  }
  const int fill = DigestInternals::fill(md5_);
  const std::uint64_t length = DigestInternals::count(md5_);
  std::uint8_t padMd5[128], padSha1[128];
  const int padded = padMessage(DigestInternals::buffer(md5_), fill, length, ByteOrder::little, padMd5);
  padMessage(DigestInternals::buffer(sha1_), fill, length, ByteOrder::big, padSha1);
  std::uint32_t m[4], s[5];
  std::memcpy(m, DigestInternals::state(md5_), sizeof m);
  std::memcpy(s, DigestInternals::state(sha1_), sizeof s);
  fusedMd5Sha1State(m, padMd5, s, padSha1, static_cast<std::size_t>(padded / 64));
  storeWords(m, 4, ByteOrder::little, md5Out);
  storeWords(s, 5, ByteOrder::big, sha1Out);
  secureZero(padMd5, sizeof padMd5);
  secureZero(padSha1, sizeof padSha1);
  secureZero(m, sizeof m);
  secureZero(s, sizeof s);
}

}  // namespace vexlor
