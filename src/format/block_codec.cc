/*
 * Checks a block header's size, magic and stated length in that order; *n is set even when the
 * length is out of bounds.
 */
#include "format/block_codec.h"

#include <cstring>

namespace vexlor {

BlockHeaderFault parseBlockHeader(const std::uint8_t* head, std::int32_t got, std::int32_t* n) {
  if (got < kRecordHeadLength) return headerShort;
  if (std::memcmp(head, abBlockHeader, kRecordMagicLength) != 0) return headerWrongMagic;
  *n = statedBlockLength(head);
  if (*n < 0 || *n > kMaxBlockDataLength) return headerBadLength;
  return headerSound;
}

}  // namespace vexlor
