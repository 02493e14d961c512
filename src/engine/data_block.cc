/*
 * Frames an outgoing data block around the n bytes already lying at offset 8, and checks and
 * reports on incoming ones. Framing leaves the inner hash's place unwritten. blockHeaderFault()
 * prints nothing; its code goes to the matching report function, and a report result of 1 means
 * stop.
 */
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
  // The gap pads data plus inner hash to a multiple of 8: 21 bytes leave 21 % 8 = 5, so 3 random
  // bytes follow, while 24 need none.
  length += n + kInnerHashLength;  // the inner hash goes at 8 + n
  *gap = (length - 8) % 8 != 0 ? 8 - (length - 8) % 8 : 0;
  for (int k = 0; k < *gap; ++k) block[length++] = rg.getRandomByte();
  std::uint8_t* eofField = block + length;
  rg.getRandomData(eofField, kEofFieldLength);
  // Only the flag is forced; the rest of the field stays random.
  eofField[0] = static_cast<std::uint8_t>(last ? eofField[0] | kEofFlag : eofField[0] & ~kEofFlag);
  return length + kEofFieldLength;
}

namespace {

enum HeaderFault { headerSound = 0, headerShort, headerWrongMagic, headerBadLength };

}  // namespace

int blockHeaderFault(const std::uint8_t* head, std::int32_t got, std::int32_t* n) {
  if (got < 8) return headerShort;
  if (std::memcmp(head, abBlockHeader, 4) != 0) return headerWrongMagic;
  int pos = 4;
  *n = static_cast<std::int32_t>(longFromFlat(head, pos));
  // A stored length of 0x80000000 or more turns negative here, so the upper bound alone would let
  // it pass. Zero is accepted.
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
  // Without the key an inner mismatch is not an error, so the outer result alone decides.
  if (!keyed) return 0;
  if (check == BlockCheck::innerMismatch) {
    clearProgressLine();
    std::puts("inner digest mismatch - probably wrong passphrase");
    return 1;
  }
  logLine(settings, "inner hash checked");
  return 0;
}

}  // namespace vexlor
