/*
 * Writes and reads the record that carries the phase-2 key material under two digests. The inner
 * SHA-1 covers the header and the plain material and is encrypted along with it; the outer MD5
 * covers the record as stored. Reading can therefore tell a damaged file from a wrong key.
 */
#include "engine/vrnd_record.h"

#include <cstdio>
#include <cstring>

#include "crypto/md5.h"
#include "crypto/sha1.h"
#include "engine/run_log.h"

namespace vexlor {
namespace {

bool digestMatches(VMessageDigest& d, const std::uint8_t* stored) {
  return std::memcmp(d.digest(), stored, static_cast<std::size_t>(d.digestLength())) == 0;
}

}  // namespace

int writeVrndRecord(Records& records, VSymmetricCipher* cipher,
                    const std::uint8_t (&material)[kPhase2MaterialLength]) {
  records.putBytes(abP2Header, 4);
  records.putLong(kVrndRecordLength);
  records.putBytes(material, kPhase2MaterialLength);
  {
    VSHA1 inner;
    inner.update(records.outBuf, 8 + kPhase2MaterialLength);
    records.putBytes(inner.digest(), kInnerHashLength);
  }
  // Encryption starts at offset 8, so tag and length stay readable without a key. It must come
  // after the inner digest and before the outer one.
  if (cipher != nullptr) cipher->encrypt(records.outBuf + 8, kVrndRecordLength);
  VMD5 outer;
  outer.update(records.outBuf, records.outLen);
  records.putBytes(outer.digest(), kDigestFieldLength);
  return records.writeBuffer();
}

int readVrndRecord(Records& records, VSymmetricCipher* cipher, const Settings& settings) {
  std::uint8_t* record = records.inBuf;
  if (records.readBuffer(8, 0) < 8 || std::memcmp(record, abP2Header, 4) != 0) {
    std::puts("error: no VRND header found");
    return 1;
  }
  const std::int32_t recordLength = records.getLong(4);
  // Only the one fixed length is accepted, so the file's value never sizes the read below.
  if (recordLength != kVrndRecordLength) {
    std::printf("unexpected VRND header size %d\n", recordLength);
    return 1;
  }
  if (records.readBuffer(kVrndRecordLength + kDigestFieldLength, 8) !=
      kVrndRecordLength + kDigestFieldLength) {
    std::puts("error while reading VRND header");
    return 1;
  }
  VMD5 outerHash;
  outerHash.update(record, 8 + kVrndRecordLength);
  if (!digestMatches(outerHash, record + 8 + kVrndRecordLength)) {
    std::puts("outer VRND hash mismatch, file corrupted.");
    return 1;
  }
  logLine(settings, "outer VRND hash checked");
  // Without a cipher only the outer digest is checked, and the material stays as stored.
  if (cipher == nullptr) return 0;

  // Decrypted in place: on success the plain material is left at inBuf + 8.
  cipher->decrypt(record + 8, kVrndRecordLength);
  VSHA1 innerHash;
  innerHash.update(record, 8 + kPhase2MaterialLength);
  if (!digestMatches(innerHash, record + 8 + kPhase2MaterialLength)) {
    std::puts("inner VRND hash mismatch, probably wrong key.");
    return 1;
  }
  logLine(settings, "inner VRND hash checked");
  return 0;
}

}  // namespace vexlor
