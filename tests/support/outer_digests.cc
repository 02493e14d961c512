/*
 * Walks a container's header, VRND record and blocks by their stored lengths, and checks or
 * rewrites the MD5 that ends each one. recordLayout finds the places and repairOuterDigests
 * rewrites at them, while the single repairs work out one place from the bytes as they stand.
 * Checks and rewrites both pass through digestFits first, so a digest that lies outside the vector
 * gives false and no access.
 */
#include "support/outer_digests.h"

#include <cstring>

#include "crypto/md5.h"
#include "support/container_layout.h"

namespace vexlor::testing {
namespace {

// digestAt is known to be at most size() before the subtraction, which would otherwise wrap to a
// huge unsigned number. With 100 bytes and a 16-byte digest, 84 fits and 85 does not.
bool digestFits(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t digestAt) {
  return from <= digestAt && digestAt <= bytes.size() && bytes.size() - digestAt >= kDigestLength;
}

// The MD5 of [from, digestAt) written at digestAt.
bool rewriteMd5(std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t digestAt) {
  if (!digestFits(bytes, from, digestAt)) return false;
  VMD5 md5;
  md5.update(bytes.data() + from, static_cast<int>(digestAt - from));
  std::memcpy(bytes.data() + digestAt, md5.digest(), kDigestLength);
  return true;
}

}  // namespace

RecordLayout recordLayout(const std::vector<std::uint8_t>& bytes) {
  RecordLayout l;
  if (bytes.size() < kHeaderBodyAt) return l;
  const std::size_t bodyLength = readU32(bytes, kHeaderLengthAt);
  if (bodyLength > kMaxHeaderBodyLength || headerEnd(bodyLength) > bytes.size()) return l;
  l.headerEnd = headerEnd(bodyLength);
  // A cut-off VRND returns with headerEnd set, vrndEnd 0 and no blocks.
  if (bytes.size() - l.headerEnd < kVrndSize) return l;
  l.vrndEnd = l.headerEnd + kVrndSize;
  // A block is taken only when blockSize(n) bytes remain, so `at` stays within size() and the
  // subtraction cannot wrap.
  for (std::size_t at = l.vrndEnd; bytes.size() - at >= kBlockDataAt;) {
    const std::size_t n = readU32(bytes, at + kBlockLengthAt);
    if (n > kMaxBlockDataLength || bytes.size() - at < blockSize(n)) break;
    l.blockStarts.push_back(at);
    l.dataLengths.push_back(n);
    at += blockSize(n);
    l.blockEnds.push_back(at);
  }
  return l;
}

bool md5Matches(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t digestAt) {
  if (!digestFits(bytes, from, digestAt)) return false;
  VMD5 md5;
  md5.update(bytes.data() + from, static_cast<int>(digestAt - from));
  return std::memcmp(bytes.data() + digestAt, md5.digest(), kDigestLength) == 0;
}

bool repairHeaderDigest(std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < kHeaderBodyAt) return false;
  return rewriteMd5(bytes, 0, headerDigestAt(readU32(bytes, kHeaderLengthAt)));
}

bool repairVrndDigest(std::vector<std::uint8_t>& bytes, std::size_t at) {
  return rewriteMd5(bytes, at, at + kVrndDigestAt);
}

bool repairBlockDigest(std::vector<std::uint8_t>& bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < kBlockDataAt) return false;
  return rewriteMd5(bytes, at, at + blockDigestAt(readU32(bytes, at + kBlockLengthAt)));
}

void repairOuterDigests(std::vector<std::uint8_t>& bytes, const RecordLayout& l) {
  if (l.headerEnd == 0) return;
  rewriteMd5(bytes, 0, l.headerEnd - kDigestLength);
  if (l.vrndEnd == 0) return;
  rewriteMd5(bytes, l.headerEnd, l.vrndEnd - kDigestLength);
  // The results are dropped: a place that no longer fits, as after the bytes were shortened, is
  // skipped and the next one is still tried.
  for (std::size_t k = 0; k < l.blockStarts.size(); ++k) {
    rewriteMd5(bytes, l.blockStarts[k], l.blockEnds[k] - kDigestLength);
  }
}

void repairOuterDigests(std::vector<std::uint8_t>& bytes) { repairOuterDigests(bytes, recordLayout(bytes)); }

}  // namespace vexlor::testing
