// The VRND record as bytes: its head, its outer hash over the stored record
// and its inner hash over the deciphered one.  Pure functions; the reader
// fetches the bytes and tells the fault.
#ifndef VEXLOR_FORMAT_VRND_CODEC_H_
#define VEXLOR_FORMAT_VRND_CODEC_H_

#include <cstdint>

#include "format/layout.h"

namespace vexlor {

enum class VrndFault { none, noMagic, badLength, incomplete, outerMismatch, innerMismatch };

// The head's `have` bytes: the magic and the record length.
VrndFault checkVrndHead(const std::uint8_t* record, int have);
// The whole stored record (`have` bytes of kVrndStoredLength): its outer
// hash.
VrndFault checkVrndStored(const std::uint8_t* record, int have);
// A record whose enciphered part was deciphered: its inner hash.
VrndFault checkVrndInner(const std::uint8_t* record);

// Lays out the record carrying `material` in the clear, inner hash included,
// at `record` (kVrndDigestOffset bytes); the caller enciphers it and then
// appends the outer hash with storeVrndOuterHash().
void frameVrndRecord(std::uint8_t* record, const std::uint8_t* material);
void storeVrndOuterHash(std::uint8_t* record);

}  // namespace vexlor

#endif  // VEXLOR_FORMAT_VRND_CODEC_H_
