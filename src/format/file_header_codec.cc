/*
 * Turns the raw bytes of a file header into HeaderFields, or names the first fault met.
 * fileHeaderWanted tells how many bytes to have, and parseFileHeader checks the frame, version and
 * digest before parseHeaderBody walks the fields of variable length. Both entry points judge the
 * probe and the length field in the same order. judgeStoredExtension stands apart and works on
 * text alone.
 */
#include "format/file_header_codec.h"

#include <algorithm>
#include <cstring>

#include "crypto/md5.h"
#include "platform/printable.h"

namespace vexlor {
namespace {

constexpr int kThroughProbe = kProbeOffset + kProbeLength;
constexpr int kThroughLength = kHeaderBodyOffset;

}  // namespace

// The result is a total, not a count of missing bytes, and grows as more becomes known: through
// the probe, through the length field, then the whole header. Getting `have` back means that more
// bytes would not change the verdict.
int fileHeaderWanted(const std::uint8_t* bytes, int have) {
  if (have < kThroughProbe) return kThroughProbe;
  if (std::memcmp(bytes + kProbeOffset, abHeaderTrunc, kProbeLength) != 0) return have;
  if (have < kThroughLength) return kThroughLength;
  const std::uint32_t bodyLength = longAt(bytes + kBodyLengthOffset);
  if (bodyLength > static_cast<std::uint32_t>(kMaxHeaderLength)) return have;
  return kHeaderFrameLength + static_cast<int>(bodyLength);
}

HeaderFault parseFileHeader(const std::uint8_t* bytes, int have, HeaderFields& fields) {
  if (have < kThroughProbe) return HeaderFault::noProbe;
  if (std::memcmp(bytes + kProbeOffset, abHeaderTrunc, kProbeLength) != 0) {
    return HeaderFault::probeDamaged;
  }
  if (have < kThroughLength) return HeaderFault::noBodyLength;
  const std::uint32_t stated = longAt(bytes + kBodyLengthOffset);
  // Compared unsigned: cast to int first, a stated 0xFFFFFFFF would become -1 and pass below the
  // limit.
  if (stated > static_cast<std::uint32_t>(kMaxHeaderLength)) return HeaderFault::bodyTooLong;
  const int L = static_cast<int>(stated);
  fields.bodyLength = L;
  if (have < kHeaderFrameLength + L) return HeaderFault::bodyIncomplete;
  // The version first: a header of another version may be laid out
  // otherwise, so its digest says nothing until the version is known.
  const std::uint8_t* body = bytes + kHeaderBodyOffset;
  fields.version = static_cast<int>(shortAt(body + kBodyVersionOffset));
  if (fields.version < kVersionOldest) return HeaderFault::versionOlder;
  if (fields.version > kVersionWritten) return HeaderFault::versionNewer;
  if (!headerDigestHolds(bytes, L)) return HeaderFault::digestMismatch;
  return parseHeaderBody(body, L, fields.version, fields);
}

// The digest vouches only for the bytes, not for the lengths inside them:
// every field must lie within the body.
HeaderFault parseHeaderBody(const std::uint8_t* body, int bodyLength, int version,
                            HeaderFields& fields) {
  // After a fault the fields stay partly filled; fixedRead and saltRead tell how far the walk got.
  // salt and ext point into body, which must outlive their use.
  fields.bodyLength = bodyLength;
  fields.version = version;
  if (bodyLength < kBodyFixedLength) return HeaderFault::fixedPastEnd;
  fields.algorithm = static_cast<int>(shortAt(body + kBodyAlgorithmOffset));
  fields.keyIterations = static_cast<std::int32_t>(longAt(body + kBodyIterationsOffset));
  fields.fixedRead = true;
  int pos = kBodyFixedLength;
  if (version >= kVersionWithSalt) {
    if (pos + 2 > bodyLength) return HeaderFault::saltLengthPastEnd;
    fields.saltLength = static_cast<int>(shortAt(body + pos));
    pos += 2;
    if (fields.saltLength > kMaxSaltLength) return HeaderFault::saltTooLong;
    if (pos + fields.saltLength > bodyLength) return HeaderFault::saltPastEnd;
    fields.salt = body + pos;
    fields.saltRead = true;
    pos += fields.saltLength;
  }
  // With a 16-byte salt, pos is kBodyFixedLength + 18 here, and the extension starts at + 20.
  // Bytes left after the extension are no fault.
  if (pos + 2 > bodyLength) return HeaderFault::extLengthPastEnd;
  fields.extLength = static_cast<int>(shortAt(body + pos));
  pos += 2;
  if (pos + fields.extLength > bodyLength) return HeaderFault::extPastEnd;
  fields.ext = body + pos;
  return HeaderFault::none;
}

// The digest covers everything from bytes[0] to the body's end and is stored right behind it. No
// length is checked here: parseFileHeader has ruled out an incomplete body before it calls.
bool headerDigestHolds(const std::uint8_t* bytes, int bodyLength) {
  VMD5 digest;
  digest.update(bytes, kHeaderBodyOffset + bodyLength);
  return std::memcmp(digest.digest(), bytes + kHeaderBodyOffset + bodyLength, kDigestFieldLength) == 0;
}

StoredExtension judgeStoredExtension(const std::uint8_t* text, int length, std::string& ext) {
  // All `length` bytes: a zero byte among them is a control character like
  // the others, not the end of the text, which would cut the name unseen.
  const std::uint8_t* end = text + length;
  if (std::find(text, end, '/') != end) return StoredExtension::pathSeparator;
  if (std::any_of(text, end, [](std::uint8_t c) { return isControlByte(c); })) {
    return StoredExtension::controlCharacter;
  }
  // The first dot counts, not the last: "a.tar.gz" gives ".tar.gz". ext changes only when the
  // result is taken.
  const std::uint8_t* dot = std::find(text, end, '.');
  if (dot == end) return StoredExtension::none;
  ext.assign(reinterpret_cast<const char*>(dot), static_cast<std::size_t>(end - dot));
  return StoredExtension::taken;
}

}  // namespace vexlor
