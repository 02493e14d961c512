/*
 * Checks and builds the VRND record, whose two hashes are nested. A reader tests the head, then
 * the outer MD5 over the bytes as stored, and the inner SHA-1 only after deciphering; a writer
 * works from the inner hash outwards. No state is kept between calls.
 */
#include "format/vrnd_codec.h"

#include <cstring>

#include "crypto/md5.h"
#include "crypto/sha1.h"

namespace vexlor {

VrndFault checkVrndHead(const std::uint8_t* record, int have) {
  // The length test comes first, so neither the magic nor the length field is read past `have`.
  if (have < kRecordHeadLength || std::memcmp(record, abP2Header, kRecordMagicLength) != 0) {
    return VrndFault::noMagic;
  }
  const std::uint32_t length = longAt(record + kRecordLengthOffset);
  return length == static_cast<std::uint32_t>(kVrndRecordLength) ? VrndFault::none
                                                                 : VrndFault::badLength;
}

VrndFault checkVrndStored(const std::uint8_t* record, int have) {
  if (have < kVrndStoredLength) return VrndFault::incomplete;
  VMD5 outer;
  outer.update(record, kVrndDigestOffset);
  return std::memcmp(outer.digest(), record + kVrndDigestOffset, kDigestFieldLength) == 0
             ? VrndFault::none
             : VrndFault::outerMismatch;
}

// Takes no length: the caller must hold 160 bytes, 140 hashed and 20 compared.
VrndFault checkVrndInner(const std::uint8_t* record) {
  VSHA1 inner;
  inner.update(record, kVrndInnerHashOffset);
  return std::memcmp(inner.digest(), record + kVrndInnerHashOffset, kInnerHashLength) == 0
             ? VrndFault::none
             : VrndFault::innerMismatch;
}

void frameVrndRecord(std::uint8_t* record, const std::uint8_t* material) {
  std::memcpy(record, abP2Header, kRecordMagicLength);
  int pos = kRecordLengthOffset;
  longToFlat(kVrndRecordLength, record, pos);
  std::memcpy(record + kVrndMaterialOffset, material, kPhase2MaterialLength);
  VSHA1 inner;
  // Covers magic, length and material (8 + 132 = 140 bytes), so all three must be in place by now.
  inner.update(record, kVrndInnerHashOffset);
  std::memcpy(record + kVrndInnerHashOffset, inner.digest(), kInnerHashLength);
}

// Fills bytes 160..175, so the buffer needs 16 bytes more than frameVrndRecord() writes.
void storeVrndOuterHash(std::uint8_t* record) {
  VMD5 outer;
  outer.update(record, kVrndDigestOffset);
  std::memcpy(record + kVrndDigestOffset, outer.digest(), kDigestFieldLength);
}

}  // namespace vexlor
