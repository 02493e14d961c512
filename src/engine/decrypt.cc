// The decryption branch of process(): decryption, the inner test (-T) and the
// keyless outer test (-t) differ only in how far each record is taken.

#include "crypto/secure_zero.h"
#include "engine/data_block.h"
#include "engine/progress_line.h"
#include "engine/recovery.h"
#include "engine/run_log.h"
#include "engine/run_state.h"
#include "engine/vexlor.h"
#include "engine/vrnd_record.h"

namespace vexlor {

int Vexlor::decryptBranch(RunState& run) {
  const bool outer = settings.testMode == outerTest;
  VSymmetricCipher* keyed = outer ? nullptr : cipher();

  if (readVrndRecord(records, keyed, settings) != 0) return 1;
  if (!outer) {
    if (setPhase2Keys(records.inBuf + 8, kPhase2MaterialLength) != 0) return 1;
    log("checked VRND block - ok");
  }
  // Only now, with the key proven, may an existing target be replaced.
  if (createOutput() != 0) return 1;
  if (const int r = decryptPipelined(run); r != keptOnThisThread) return r;

  for (bool eofSeen = false;;) {
    const std::int32_t got = readBuffer(8, 0);
    if (got <= 0) {
      if (eofSeen || outer) {
        log("\nend of file detected - ok");
        return 0;
      }
      clearProgressLine();
      say(settings, "ERROR: encrypted file got truncated - no EOF flag found\n");
      return 1;
    }
    if (eofSeen) {
      clearProgressLine();
      say(settings, "superfluous data attached to file - ignoring\n");
      return 0;
    }
    std::int32_t n = 0;
    if (checkBlockHeader(records, got, &n) != 0) return 1;
    run.total += n;
    bool last = false;
    if (readDataBlock(records, keyed, n, &last, settings) != 0) return 1;
    eofSeen = eofSeen || last;
    if (!outer && settings.testMode == noTest) {
      if (const int r = deliverPlainText(records.inBuf + 8, n)) return r;
    }
    reportProgress(run);
  }
}

int Vexlor::recoveryBranch(RunState& run) {
  std::uint8_t material[kPhase2MaterialLength];
  if (recovery->openVrnd(*cipher(), material) != 0) return 1;
  const int keyed = setPhase2Keys(material, kPhase2MaterialLength);
  secureZero(material, sizeof material);
  if (keyed != 0) return 1;
  // As for -d: nothing is created or replaced before the key is proven.
  if (createOutput() != 0) return 1;
  if (records.terminalOutput) {
    say(settings,
        "error: recovered plain text may hold runs of zero bytes; redirect standard output "
        "to a file or a pipe\n");
    return 1;
  }
  return recovery->recoverBlocks(*cipher(), records, &run.total, recoveryWorkers());
}

}  // namespace vexlor
