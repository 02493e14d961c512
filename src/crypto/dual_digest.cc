/*
 * Splits the input so that only whole blocks reach the fused loop; the ends go through update().
 */
#include "crypto/dual_digest.h"

#include <algorithm>

#include "crypto/crypto_paths.h"
#include "crypto/digest_cores.h"
#include "crypto/fused_blocks.h"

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
  // Fill 20 and length 200 give head 44, then 2 blocks and a tail of 28.
  const int head = std::min(length, fill == 0 ? 0 : 64 - fill);
  md5.update(p, head);
  sha1.update(p, head);
  const int blocks = (length - head) / 64;
  // Bypasses the objects' buffers, so both must be empty here whenever blocks is not 0.
  fusedMd5Sha1(md5, p + head, sha1, p + head, static_cast<std::size_t>(blocks));
  const int done = head + 64 * blocks;
  md5.update(p + done, length - done);
  sha1.update(p + done, length - done);
}

}  // namespace vexlor
