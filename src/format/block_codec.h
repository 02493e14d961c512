// A data block's header as bytes: the block magic and a data length within
// the format's bounds.  A pure function; the reader tells the fault.
#ifndef VEXLOR_FORMAT_BLOCK_CODEC_H_
#define VEXLOR_FORMAT_BLOCK_CODEC_H_

#include <cstdint>

#include "format/layout.h"

namespace vexlor {

// Numbered as the record loops pass them on: 0 is a sound header.
enum BlockHeaderFault { headerSound = 0, headerShort, headerWrongMagic, headerBadLength };

// Judges the `got` bytes of a block header at `head`; when sound, *n holds
// the data length.
BlockHeaderFault parseBlockHeader(const std::uint8_t* head, std::int32_t got, std::int32_t* n);

// The length field as stored, for the message about one out of bounds.
inline std::int32_t statedBlockLength(const std::uint8_t* head) {
  return static_cast<std::int32_t>(longAt(head + kRecordLengthOffset));
}

// Whether the EOF flag is set in the deciphered block of e enciphered bytes.
inline bool eofFlagSet(const std::uint8_t* block, int e) {
  return (block[eofFieldOffset(e)] & kEofFlag) != 0;
}

}  // namespace vexlor

#endif  // VEXLOR_FORMAT_BLOCK_CODEC_H_
