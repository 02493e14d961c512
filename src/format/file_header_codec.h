// The file header as bytes: how many of them a reader needs, what they say
// and what is wrong with them.  Pure functions: nothing is read, printed or
// logged here; the reader fetches the bytes and tells the fault.
#ifndef VEXLOR_FORMAT_FILE_HEADER_CODEC_H_
#define VEXLOR_FORMAT_FILE_HEADER_CODEC_H_

#include <cstdint>
#include <string>

#include "format/layout.h"

namespace vexlor {

// In the order a reader meets them.  The first group lies before the body
// is known; the second in the body, whose digest held.
enum class HeaderFault {
  none,
  noProbe,          // the input ends before the line-ending probe
  probeDamaged,     // the probe is not LF CR LF LF: a text-mode transfer
  noBodyLength,     // the input ends before the body length
  bodyTooLong,      // the body length is over the format's bound
  bodyIncomplete,   // the input ends inside the body or its digest
  versionOlder,
  versionNewer,
  digestMismatch,
  fixedPastEnd,     // the body is too short for its fixed fields
  saltLengthPastEnd,
  saltTooLong,
  saltPastEnd,
  extLengthPastEnd,
  extPastEnd,
};

struct HeaderFields {
  int bodyLength = 0;
  int version = 0;
  int algorithm = 0;
  std::int32_t keyIterations = 0;
  bool fixedRead = false;  // algorithm and key iterations were read
  bool saltRead = false;   // the salt was read (from kVersionWithSalt on)
  int saltLength = 0;      // also when it is over the bound
  const std::uint8_t* salt = nullptr;
  int extLength = 0;       // as stored, also when it runs past the body
  const std::uint8_t* ext = nullptr;
};

// How many bytes from the magic on a reader must have to judge the header,
// going by the `have` it has: never more than are needed to find the fault.
int fileHeaderWanted(const std::uint8_t* bytes, int have);

// Judges the `have` bytes of a header from its magic on (the caller checked
// the magic) and fills `fields` as far as they could be read; the pointers
// point into `bytes`.
HeaderFault parseFileHeader(const std::uint8_t* bytes, int have, HeaderFields& fields);

// The body of `bodyLength` bytes at `body` of a header of `version`, its
// digest aside: algorithm, key iterations, salt and stored extension, each
// checked to lie within the body.  fields.version is set to `version`.
HeaderFault parseHeaderBody(const std::uint8_t* body, int bodyLength, int version,
                            HeaderFields& fields);

// Whether the MD5 behind a body of `bodyLength` bytes holds over the header's
// bytes before it.
bool headerDigestHolds(const std::uint8_t* bytes, int bodyLength);

// What a stored extension gives the target's name: the text from its first
// dot, unless it would lead the name into another directory or drive the
// terminal where it is listed.
enum class StoredExtension { none, taken, pathSeparator, controlCharacter };
StoredExtension judgeStoredExtension(const std::uint8_t* text, int length, std::string& ext);

}  // namespace vexlor

#endif  // VEXLOR_FORMAT_FILE_HEADER_CODEC_H_
