/*
 * Writing frames the record, enciphers its middle and then hashes the stored form; reading goes
 * the other way, checking the outer hash before anything is deciphered. Both work in place in the
 * buffers of Records, and a fault found by the codec's checks ends the read through
 * tellVrndFault().
 */
#include "stream/vrnd_record.h"

#include "format/vrnd_codec.h"
#include "stream/format_messages.h"
#include "stream/run_log.h"

namespace vexlor {

int writeVrndRecord(Records& records, VSymmetricCipher* cipher,
                    const std::uint8_t (&material)[kPhase2MaterialLength]) {
  // The file header went out before: the record starts the buffer.
  std::uint8_t* record = records.outBuf;
  frameVrndRecord(record, material);
  if (cipher != nullptr) cipher->encrypt(record + kVrndMaterialOffset, kVrndRecordLength);
  // Hashed after encrypt(), over the bytes as stored, so that a reader without a key can check
  // them.
  storeVrndOuterHash(record);
  records.outLen = kVrndStoredLength;
  return records.writeBuffer();
}

int readVrndRecord(Records& records, VSymmetricCipher* cipher, const RunOptions& settings) {
  std::uint8_t* record = records.inBuf;
  const std::int32_t head = records.readBuffer(kRecordHeadLength, 0);
  if (const VrndFault fault = checkVrndHead(record, head); fault != VrndFault::none) {
    return tellVrndFault(settings, fault, record);
  }
  const int rest = kVrndStoredLength - kRecordHeadLength;
  const std::int32_t got = records.readBuffer(rest, kRecordHeadLength);
  // A short read counts as nothing at all: have is the full kVrndStoredLength or 0, never a
  // partial length.
  const int have = got == rest ? kVrndStoredLength : 0;
  if (const VrndFault fault = checkVrndStored(record, have); fault != VrndFault::none) {
    return tellVrndFault(settings, fault, record);
  }
  logLine(settings, "outer VRND hash checked");
  if (cipher == nullptr) return 0;

  cipher->decrypt(record + kVrndMaterialOffset, kVrndRecordLength);
  if (const VrndFault fault = checkVrndInner(record); fault != VrndFault::none) {
    return tellVrndFault(settings, fault, record);
  }
  logLine(settings, "inner VRND hash checked");
  return 0;
}

}  // namespace vexlor
