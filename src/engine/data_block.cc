#include "engine/data_block.h"

#include <cstring>

#include "crypto/record_kernels.h"
#include "engine/format_messages.h"
#include "engine/progress_line.h"
#include "engine/run_log.h"
#include "format/block_codec.h"

namespace vexlor {

int frameDataBlock(std::uint8_t* block, std::int32_t n, bool last, VRG& rg, int* gap) {
  std::memcpy(block, abBlockHeader, kRecordMagicLength);
  int length = kRecordLengthOffset;
  longToFlat(static_cast<std::uint32_t>(n), block, length);
  length = innerHashOffset(n) + kInnerHashLength;
  *gap = fillerLength(n);
  for (int k = 0; k < *gap; ++k) block[length++] = rg.getRandomByte();
  std::uint8_t* eofField = block + length;
  rg.getRandomData(eofField, kEofFieldLength);
  eofField[0] = static_cast<std::uint8_t>(last ? eofField[0] | kEofFlag : eofField[0] & ~kEofFlag);
  return length + kEofFieldLength;
}

int writeDataBlock(Records& records, VSymmetricCipher& cipher, VRG& rg, std::int32_t n, bool last,
                   const Settings& settings) {
  // The plain bytes are in place already (Records::readRecordData());
  // every byte behind them is written here, so nothing a previous record
  // left in outBuf goes out.
  int gap = 0;
  records.outLen = frameDataBlock(records.outBuf, n > 0 ? n : 0, last, rg, &gap);
  if (gap != 0) logLine(settings, "filled %d gap.", gap);
  // The inner hash (over the block up to the EOF field, skipping its own 20
  // bytes), the enciphering and the outer hash, in one pass.
  records.outLen = sealDataBlock(cipher, records.outBuf, n, records.outLen);
  return records.writeBuffer();
}

int blockHeaderFault(const std::uint8_t* head, std::int32_t got, std::int32_t* n) {
  return parseBlockHeader(head, got, n);
}

int reportBlockHeaderFault(const std::uint8_t* head, std::int32_t got, int fault,
                           const Settings& settings) {
  clearProgressLine();
  return tellBlockHeaderFault(settings, static_cast<BlockHeaderFault>(fault), head, got);
}

int reportIncompleteBlock(const Settings& settings) {
  clearProgressLine();
  return tellIncompleteBlock(settings);
}

int reportBlockCheck(BlockCheck check, bool keyed, const Settings& settings) {
  if (check == BlockCheck::outerMismatch) {
    clearProgressLine();
    return tellBlockCheckFault(settings, check);
  }
  logLine(settings, "outer hash checked");
  if (!keyed) return 0;
  if (check == BlockCheck::innerMismatch) {
    clearProgressLine();
    return tellBlockCheckFault(settings, check);
  }
  logLine(settings, "inner hash checked");
  return 0;
}

int checkBlockHeader(const Records& records, std::int32_t got, std::int32_t* n,
                     const Settings& settings) {
  const int fault = blockHeaderFault(records.inBuf, got, n);
  return fault == headerSound ? 0 : reportBlockHeaderFault(records.inBuf, got, fault, settings);
}

int readDataBlock(Records& records, VSymmetricCipher* cipher, std::int32_t n, bool* last,
                  const Settings& settings) {
  const int e = encipheredLength(n);
  const int rest = storedBlockLength(e) - kBlockDataOffset;
  if (records.readBuffer(rest, kBlockDataOffset) < rest) return reportIncompleteBlock(settings);
  // Outer hash, deciphering and inner hash in one pass over the block.
  const BlockCheck check = cipher == nullptr ? checkOuterHash(records.inBuf, e)
                                             : openDataBlock(*cipher, records.inBuf, n, e);
  *last = false;
  if (reportBlockCheck(check, cipher != nullptr, settings) != 0) return 1;
  if (cipher != nullptr) *last = eofFlagSet(records.inBuf, e);
  return 0;
}

}  // namespace vexlor
