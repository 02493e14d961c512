// The decryption branch of process(): decryption, the inner test (-T) and the
// keyless outer test (-t) differ only in how far each record is taken.
#include <cstdio>
#include <cstring>
#include <string>

#include "crypto/md5.h"
#include "crypto/sha1.h"
#include "engine/record_pipeline.h"
#include "engine/run_state.h"
#include "engine/vexlor.h"

namespace vexlor {
namespace {

bool digestMatches(VMessageDigest& d, const std::uint8_t* stored) {
  return std::memcmp(d.digest(), stored, static_cast<std::size_t>(d.digestLength())) == 0;
}

}  // namespace

int Vexlor::decryptBranch(RunState& run) {
  const bool outer = testMode == outerTest;

  // VRND record.
  if (readBuffer(8, 0) < 8 || std::memcmp(inBuf, abP2Header, 4) != 0) {
    std::puts("error: no VRND header found");
    return 1;
  }
  const std::int32_t recordLength = getLong(4);
  if (recordLength != kVrndRecordLength) {
    std::printf("unexpected VRND header size %d\n", recordLength);
    return 1;
  }
  if (readBuffer(kVrndRecordLength + kDigestFieldLength, 8) != kVrndRecordLength + kDigestFieldLength) {
    std::puts("error while reading VRND header");
    return 1;
  }
  {
    VMD5 outerHash;
    outerHash.update(inBuf, 8 + kVrndRecordLength);
    if (!digestMatches(outerHash, inBuf + 8 + kVrndRecordLength)) {
      std::puts("outer VRND hash mismatch, file corrupted.");
      return 1;
    }
  }
  log("outer VRND hash checked");
  if (!outer) {
    std::int32_t length = kVrndRecordLength;
    docrypt(inBuf + 8, &length, 0);
    VSHA1 innerHash;
    innerHash.update(inBuf, 8 + kPhase2MaterialLength);
    if (!digestMatches(innerHash, inBuf + 8 + kPhase2MaterialLength)) {
      std::puts("inner VRND hash mismatch, probably wrong key.");
      return 1;
    }
    log("inner VRND hash checked");
    if (setPhase2Keys(inBuf + 8, kPhase2MaterialLength) != 0) return 1;
    log("checked VRND block - ok");
  }

  // Only now, with the key proven, may an existing target be replaced.
  if (createOutput() != 0) return 1;

  // Data blocks.
  for (bool eofSeen = false;;) {
    const std::int32_t got = readBuffer(8, 0);
    if (got <= 0) {
      if (eofSeen || outer) {
        log("\nend of file detected - ok");
        return 0;
      }
      std::puts("ERROR: encrypted file got truncated - no EOF flag found");
      return 1;
    }
    if (eofSeen) {
      std::puts("superfluous data attached to file - ignoring");
      return 0;
    }
    if (got < 8) {
      std::puts("error: no block header");
      return 1;
    }
    if (std::memcmp(inBuf, abBlockHeader, 4) != 0) {
      const auto* text = reinterpret_cast<const char*>(inBuf);
      std::printf("error: wrong block header %s\n",
                  std::string(text, strnlen(text, static_cast<std::size_t>(got))).c_str());
      return 1;
    }
    const std::int32_t n = getLong(4);
    if (n < 0 || n > kMaxBlockDataLength) {
      std::printf("illegal block length %d\n", n);
      return 1;
    }
    const int e = encipheredLength(n);
    if (readBuffer(e + kDigestFieldLength, 8) < e + kDigestFieldLength) {
      std::puts("error: file incomplete");
      return 1;
    }
    run.total += n;
    // Outer hash, deciphering and inner hash in one pass over the block.
    const BlockCheck check = outer ? checkOuterHash(inBuf, e) : openDataBlock(*cipher(), inBuf, n, e);
    if (check == BlockCheck::outerMismatch) {
      std::puts("outer hash mismatch, file corrupted.");
      return 1;
    }
    log("outer hash checked");

    if (!outer) {
      if (check == BlockCheck::innerMismatch) {
        std::puts("inner digest mismatch - probably wrong passphrase");
        return 1;
      }
      log("inner hash checked");
      if (inBuf[e] & kEofFlag) eofSeen = true;
      // 10 when the memory output is full, 1 after a failed file write.
      if (testMode == noTest) {
        if (const int r = writeBuffer(inBuf + 8, n)) return r;
      }
    }
    reportProgress(run);
  }
}

}  // namespace vexlor
