#include "engine/data_block.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "crypto/record_kernels.h"
#include "engine/format.h"
#include "engine/run_log.h"
#include "platform/printable.h"

namespace vexlor {

int writeDataBlock(Records& records, VSymmetricCipher& cipher, VRG& rg, std::int32_t n, bool last,
                   const Settings& settings) {
  // The plain bytes are in place already; every byte behind them is
  // written below, so nothing a previous record left in outBuf goes out.
  records.outLen = 0;
  records.putBytes(abBlockHeader, 4);
  records.putLong(static_cast<std::uint32_t>(n));
  records.outLen += n > 0 ? n : 0;
  records.outLen += kInnerHashLength;  // the inner hash goes here, at 8 + n
  if ((records.outLen - 8) % 8 != 0) {
    const int gap = 8 - (records.outLen - 8) % 8;
    for (int k = 0; k < gap; ++k) records.outBuf[records.outLen++] = rg.getRandomByte();
    logLine(settings, "filled %d gap.", gap);
  }
  std::uint8_t eofField[kEofFieldLength];
  rg.getRandomData(eofField, sizeof eofField);
  eofField[0] = static_cast<std::uint8_t>(last ? eofField[0] | kEofFlag : eofField[0] & ~kEofFlag);
  records.putBytes(eofField, sizeof eofField);
  // The inner hash (over the block up to the EOF field, skipping its own 20
  // bytes), the enciphering and the outer hash, in one pass.
  records.outLen = sealDataBlock(cipher, records.outBuf, n, records.outLen);
  return records.writeBuffer();
}

int checkBlockHeader(const Records& records, std::int32_t got, std::int32_t* n) {
  if (got < 8) {
    std::puts("error: no block header");
    return 1;
  }
  if (std::memcmp(records.inBuf, abBlockHeader, 4) != 0) {
    const auto* text = reinterpret_cast<const char*>(records.inBuf);
    std::printf("error: wrong block header %s\n",
                printableName(std::string_view(text, strnlen(text, static_cast<std::size_t>(got)))).c_str());
    return 1;
  }
  *n = records.getLong(4);
  if (*n < 0 || *n > kMaxBlockDataLength) {
    std::printf("illegal block length %d\n", *n);
    return 1;
  }
  return 0;
}

int readDataBlock(Records& records, VSymmetricCipher* cipher, std::int32_t n, bool* last,
                  const Settings& settings) {
  const int e = encipheredLength(n);
  if (records.readBuffer(e + kDigestFieldLength, 8) < e + kDigestFieldLength) {
    std::puts("error: file incomplete");
    return 1;
  }
  // Outer hash, deciphering and inner hash in one pass over the block.
  const BlockCheck check = cipher == nullptr ? checkOuterHash(records.inBuf, e)
                                             : openDataBlock(*cipher, records.inBuf, n, e);
  if (check == BlockCheck::outerMismatch) {
    std::puts("outer hash mismatch, file corrupted.");
    return 1;
  }
  logLine(settings, "outer hash checked");
  *last = false;
  if (cipher == nullptr) return 0;
  if (check == BlockCheck::innerMismatch) {
    std::puts("inner digest mismatch - probably wrong passphrase");
    return 1;
  }
  logLine(settings, "inner hash checked");
  *last = (records.inBuf[e] & kEofFlag) != 0;
  return 0;
}

}  // namespace vexlor
