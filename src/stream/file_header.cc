/*
 * Writes and reads the file header through a Records buffer. Reading gathers as many bytes as the
 * codec asks for, parses them in one go, then copies the fields out and judges the stored
 * extension. Writing appends the fields in file order, patches the body length in and closes with
 * the digest.
 */
#include "stream/file_header.h"

#include <cstring>

#include "format/file_header_codec.h"
#include "platform/console.h"
#include "stream/format_messages.h"
#include "stream/run_log.h"

namespace vexlor {
namespace {

// Reads the header behind its magic into records.inBuf, as far as the codec
// asks for: never past the first fault it can find.  Returns the bytes held
// from the magic on.
int readHeaderBytes(Records& records, const std::uint8_t (&magic)[kMagicLength]) {
  // Clears what an earlier use left, so bytes the input does not supply read as zero.
  std::memset(records.inBuf, 0, sizeof records.inBuf);
  std::memcpy(records.inBuf, magic, kMagicLength);
  int have = kMagicLength;
  // The codec learns more from each piece and may raise its demand; the loop ends when it wants no
  // more than is held. A short read also ends it, and parseFileHeader() then names the fault.
  for (int want; (want = fileHeaderWanted(records.inBuf, have)) > have;) {
    const std::int32_t got = records.readBuffer(want - have, have);
    have += got > 0 ? got : 0;
    if (have < want) break;
  }
  return have;
}

// The verbose lines of the fields read, in the order the body holds them.
void logFields(const HeaderFields& fields, const RunOptions& settings) {
  if (!fields.fixedRead) return;
  logLine(settings, "version: %x", fields.version);
  logLine(settings, "key iterations: %d", fields.keyIterations);
  if (fields.saltRead) hexDump(settings, "passphrase salt", fields.salt, fields.saltLength);
}

void takeFields(const HeaderFields& fields, ContainerHeader& header) {
  header.headerVersion = fields.version;
  header.headerAlgorithm = fields.algorithm;
  header.headerKeyIterations = fields.keyIterations;
  if (!fields.saltRead) return;
  header.saltLen = fields.saltLength;
  std::memcpy(header.salt, fields.salt, static_cast<std::size_t>(fields.saltLength));
}

// Compares enumerators, so it relies on HeaderFault listing digestMismatch behind the faults that
// leave the body unusable. Reordering them changes what readFileHeader() fills in.
bool beforeTheBody(HeaderFault fault) {
  return fault != HeaderFault::none && fault <= HeaderFault::digestMismatch;
}

}  // namespace

// A rejected extension is no failure: originalExt keeps what it held, and the caller goes on.
void takeStoredExtension(const char* text, int length, std::string& originalExt,
                         const RunOptions& settings, bool warn) {
  std::string ext;
  switch (judgeStoredExtension(reinterpret_cast<const std::uint8_t*>(text), length, ext)) {
    case StoredExtension::pathSeparator:
      if (warn) say(settings, "warning: stored extension ignored, it contains a path separator.\n");
      break;
    case StoredExtension::controlCharacter:
      if (warn) say(settings, "warning: stored extension ignored, it contains a control character.\n");
      break;
    case StoredExtension::taken:
      originalExt = ext;
      logLine(settings, "scanned original extension \"%s\"", originalExt.c_str());
      break;
    case StoredExtension::none:
      break;
  }
}

void putFileHeader(Records& records, const ContainerHeader& header, int algorithm,
                   std::int32_t keyIterations, const std::string& storedExt) {
  const int extLength = static_cast<int>(storedExt.size());
  records.outLen = 0;
  records.putBytes(abHeaderNew, kMagicLength);
  records.putBytes(abHeaderTrunc, kProbeLength);
  // Holds the place of the body length, unknown until the salt and extension are in.
  records.putLong(0);
  records.putShort(kVersionWritten);
  records.putShort(static_cast<std::uint32_t>(algorithm));
  records.putLong(static_cast<std::uint32_t>(keyIterations));
  records.putShort(static_cast<std::uint32_t>(header.saltLen));
  records.putBytes(header.salt, header.saltLen);
  records.putShort(static_cast<std::uint32_t>(extLength));
  records.putBytes(storedExt.data(), extLength);
  // Must come before the digest, which covers this field too.
  records.putLong(static_cast<std::uint32_t>(records.outLen - kHeaderBodyOffset), kBodyLengthOffset);
  VMD5 digest;
  digest.update(records.outBuf, records.outLen);
  records.putBytes(digest.digest(), kDigestFieldLength);
}

int readFileHeader(Records& records, const std::uint8_t (&magic)[kMagicLength],
                   ContainerHeader& header, std::string& originalExt, const RunOptions& settings,
                   bool warn) {
  const int have = readHeaderBytes(records, magic);
  HeaderFields fields;
  const HeaderFault fault = parseFileHeader(records.inBuf, have, fields);
  if (beforeTheBody(fault)) return tellHeaderFault(settings, fault, fields);
  header.headerLength = fields.bodyLength;
  logLine(settings, "header hash checked");
  takeFields(fields, header);
  logFields(fields, settings);
  // Told only now because the digest passed: a fault within the body still leaves the header
  // filled and its fields logged ahead of the message.
  if (fault != HeaderFault::none) return tellHeaderFault(settings, fault, fields);
  if (fields.extLength != 0) {
    takeStoredExtension(reinterpret_cast<const char*>(fields.ext), fields.extLength, originalExt,
                        settings, warn);
  }
  return 0;
}

}  // namespace vexlor
