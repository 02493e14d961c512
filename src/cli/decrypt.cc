// The decryption branch of process(): decryption, the inner test (-T) and the
// keyless outer test (-t) differ only in how far each record is taken.

#include "cli/run_state.h"
#include "cli/vexlor.h"
#include "crypto/secure_zero.h"
#include "recovery/recovery.h"
#include "stream/data_block.h"
#include "stream/progress_line.h"
#include "stream/run_log.h"
#include "stream/vrnd_record.h"

namespace vexlor {

int Vexlor::decryptBranch(RunState& run) {
  const bool outer = isOuterTest(settings.function);
  VSymmetricCipher* keyed = outer ? nullptr : cipher();

  if (readVrndRecord(records, keyed, settings) != 0) return 1;
  if (!outer) {
    if (setPhase2Keys(records.inBuf + 8, kPhase2MaterialLength) != 0) return 1;
    log("checked VRND block - ok");
  }
  // Only now, with the key proven, may an existing target be replaced.
  if (createOutput() != 0) return 1;
  return openRecords(run);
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
