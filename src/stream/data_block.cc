/*
 * Writes the fields around a block's plain data in place and passes faults and verdicts on to the
 * shared codec and message functions.
 */
#include "stream/data_block.h"

#include <cstring>

#include "crypto/record_kernels.h"
#include "format/block_codec.h"
#include "stream/format_messages.h"
#include "stream/run_log.h"

namespace vexlor {

int frameDataBlock(std::uint8_t* block, std::int32_t n, bool last, VRG& rg, int* gap) {
  std::memcpy(block, abBlockHeader, kRecordMagicLength);
  int length = kRecordLengthOffset;
  longToFlat(static_cast<std::uint32_t>(n), block, length);
  // Steps over the data and the inner hash's room, which stays unwritten here.
  length = innerHashOffset(n) + kInnerHashLength;
  *gap = fillerLength(n);
  for (int k = 0; k < *gap; ++k) block[length++] = rg.getRandomByte();
  std::uint8_t* eofField = block + length;
  rg.getRandomData(eofField, kEofFieldLength);
  // Forces the flag bit alone; the rest of the field stays random.
  eofField[0] = static_cast<std::uint8_t>(last ? eofField[0] | kEofFlag : eofField[0] & ~kEofFlag);
  return length + kEofFieldLength;
}


int blockHeaderFault(const std::uint8_t* head, std::int32_t got, std::int32_t* n) {
  return parseBlockHeader(head, got, n);
}

int reportBlockHeaderFault(const std::uint8_t* head, std::int32_t got, int fault,
                           const RunOptions& settings) {
  return tellBlockHeaderFault(settings, static_cast<BlockHeaderFault>(fault), head, got);
}

int reportIncompleteBlock(const RunOptions& settings) {
  return tellIncompleteBlock(settings);
}

// The outer verdict comes first because it needs no key. An unkeyed check ends after its log line,
// so no inner hash is claimed as checked.
int reportBlockCheck(BlockCheck check, bool keyed, const RunOptions& settings) {
  if (check == BlockCheck::outerMismatch) {
    return tellBlockCheckFault(settings, check);
  }
  logLine(settings, "outer hash checked");
  if (!keyed) return 0;
  if (check == BlockCheck::innerMismatch) {
    return tellBlockCheckFault(settings, check);
  }
  logLine(settings, "inner hash checked");
  return 0;
}

}  // namespace vexlor
