// The encryption branch of process(): file header, VRND record, data blocks.
// A hashing run goes through it too, with testMode set: nothing is written
// and every chunk feeds the running digests instead.
#include <cstdio>
#include <cstring>

#include "crypto/dual_digest.h"
#include "crypto/md5.h"
#include "crypto/secure_zero.h"
#include "crypto/sha1.h"
#include "engine/record_pipeline.h"
#include "engine/run_state.h"
#include "engine/vexlor.h"

namespace vexlor {

int Vexlor::encryptBranch(RunState& run) {
  // Readers accept header bodies of at most 30004 bytes.
  const int extLength = shortNames ? static_cast<int>(infile.ext.size()) : 0;
  if (12 + saltLen + extLength > kMaxHeaderLength) {
    std::puts("error: the file name extension is too long to be stored");
    return 1;
  }
  if (createOutput() != 0) return 1;

  // File header.
  outLen = 0;
  putBytes(abHeaderNew, 8);
  putBytes(abHeaderTrunc, 4);
  const int lengthPos = outLen;
  putLong(0);
  putShort(kVersionWritten);
  putShort(static_cast<std::uint32_t>(algorithm));
  putLong(static_cast<std::uint32_t>(keyIterations));
  putShort(static_cast<std::uint32_t>(saltLen));
  putBytes(salt, saltLen);
  putShort(static_cast<std::uint32_t>(extLength));
  putBytes(infile.ext.data(), extLength);
  putLong(static_cast<std::uint32_t>(outLen - lengthPos - 4), lengthPos);
  {
    VMD5 digest;
    digest.update(outBuf, outLen);
    putBytes(digest.digest(), kDigestFieldLength);
  }
  if (writeBuffer() != 0) return 1;

  // VRND record: the phase-2 key material under the phase-1 key.
  std::uint8_t material[kPhase2MaterialLength];
  rg()->getRandomData(material, sizeof material);
  putBytes(abP2Header, 4);
  putLong(kVrndRecordLength);
  putBytes(material, sizeof material);
  {
    VSHA1 inner;
    inner.update(outBuf, 8 + kPhase2MaterialLength);
    putBytes(inner.digest(), kInnerHashLength);
  }
  if (testMode == noTest) {
    std::int32_t length = kVrndRecordLength;
    docrypt(outBuf + 8, &length, 1);
  }
  {
    VMD5 outer;
    outer.update(outBuf, outLen);
    putBytes(outer.digest(), kDigestFieldLength);
  }
  const int flushed = writeBuffer();
  const int keyed = flushed == 0 && testMode == noTest ? setPhase2Keys(material, sizeof material) : 0;
  secureZero(material, sizeof material);
  if (flushed != 0 || keyed != 0) return 1;

  // Data blocks, one per chunk of input; the phase-2 keystream runs on.
  for (bool last = false; !last;) {
    std::memset(inBuf, 0, sizeof inBuf);
    const std::int32_t n = readBuffer(kChunkLength, 0);
    if (n <= 0) {
      std::puts("error: input file incomplete, size may have changed unexpectedly");
      return 1;
    }
    log("process %d bytes", n);
    run.total += n;
    if (run.total > infileSize) return 100;
    last = run.total == infileSize;

    if (testMode == noTest) {
      putBytes(abBlockHeader, 4);
      putLong(static_cast<std::uint32_t>(n));
      putBytes(inBuf, n);
      outLen += kInnerHashLength;  // the inner hash goes here, at 8 + n
      if ((outLen - 8) % 8 != 0) {
        const int gap = 8 - (outLen - 8) % 8;
        for (int k = 0; k < gap; ++k) outBuf[outLen++] = rg()->getRandomByte();
        log("filled %d gap.", gap);
      }
      std::uint8_t eofField[kEofFieldLength];
      rg()->getRandomData(eofField, sizeof eofField);
      eofField[0] = static_cast<std::uint8_t>(last ? eofField[0] | kEofFlag : eofField[0] & ~kEofFlag);
      putBytes(eofField, sizeof eofField);
      // The inner hash (over the block up to the EOF field, skipping its
      // own 20 bytes), the enciphering and the outer hash, in one pass.
      outLen = sealDataBlock(*cipher(), outBuf, n, outLen);
      if (writeBuffer() != 0) return 1;
    } else {
      // -cs prints only the SHA-1; feeding MD5 as well would triple its time.
      if (hashKind == hashSha1) {
        run.sha1.update(inBuf, n);
      } else {
        updateBoth(run.md5, run.sha1, inBuf, n);
      }
    }
    reportProgress(run);
  }
  return 0;
}

}  // namespace vexlor
