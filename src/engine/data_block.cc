#include "engine/data_block.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "crypto/record_kernels.h"
#include "engine/format.h"
#include "engine/progress_line.h"
#include "engine/run_log.h"
#include "platform/printable.h"

namespace vexlor {

int frameDataBlock(std::uint8_t* block, std::int32_t n, bool last, VRG& rg, int* gap) {
  std::memcpy(block, abBlockHeader, 4);
  int length = 4;
  longToFlat(static_cast<std::uint32_t>(n), block, length);
  length += n + kInnerHashLength;  // the inner hash goes at 8 + n
  *gap = (length - 8) % 8 != 0 ? 8 - (length - 8) % 8 : 0;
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

namespace {

enum HeaderFault { headerSound = 0, headerShort, headerWrongMagic, headerBadLength };

}  // namespace

int blockHeaderFault(const std::uint8_t* head, std::int32_t got, std::int32_t* n) {
  if (got < 8) return headerShort;
  if (std::memcmp(head, abBlockHeader, 4) != 0) return headerWrongMagic;
  int pos = 4;
  *n = static_cast<std::int32_t>(longFromFlat(head, pos));
  if (*n < 0 || *n > kMaxBlockDataLength) return headerBadLength;
  return headerSound;
}

int reportBlockHeaderFault(const std::uint8_t* head, std::int32_t got, int fault) {
  clearProgressLine();
  if (fault == headerShort) {
    std::puts("error: no block header");
  } else if (fault == headerWrongMagic) {
    const auto* text = reinterpret_cast<const char*>(head);
    std::printf("error: wrong block header %s\n",
                printableName(std::string_view(text, strnlen(text, static_cast<std::size_t>(got)))).c_str());
  } else {
    int pos = 4;
    std::printf("illegal block length %d\n", static_cast<std::int32_t>(longFromFlat(head, pos)));
  }
  return 1;
}

int reportIncompleteBlock() {
  clearProgressLine();
  std::puts("error: file incomplete");
  return 1;
}

int reportBlockCheck(BlockCheck check, bool keyed, const Settings& settings) {
  if (check == BlockCheck::outerMismatch) {
    clearProgressLine();
    std::puts("outer hash mismatch, file corrupted.");
    return 1;
  }
  logLine(settings, "outer hash checked");
  if (!keyed) return 0;
  if (check == BlockCheck::innerMismatch) {
    clearProgressLine();
    std::puts("inner digest mismatch - probably wrong passphrase");
    return 1;
  }
  logLine(settings, "inner hash checked");
  return 0;
}

int checkBlockHeader(const Records& records, std::int32_t got, std::int32_t* n) {
  const int fault = blockHeaderFault(records.inBuf, got, n);
  return fault == headerSound ? 0 : reportBlockHeaderFault(records.inBuf, got, fault);
}

int readDataBlock(Records& records, VSymmetricCipher* cipher, std::int32_t n, bool* last,
                  const Settings& settings) {
  const int e = encipheredLength(n);
  if (records.readBuffer(e + kDigestFieldLength, 8) < e + kDigestFieldLength) return reportIncompleteBlock();
  // Outer hash, deciphering and inner hash in one pass over the block.
  const BlockCheck check = cipher == nullptr ? checkOuterHash(records.inBuf, e)
                                             : openDataBlock(*cipher, records.inBuf, n, e);
  *last = false;
  if (reportBlockCheck(check, cipher != nullptr, settings) != 0) return 1;
  if (cipher != nullptr) *last = (records.inBuf[e] & kEofFlag) != 0;
  return 0;
}

}  // namespace vexlor
