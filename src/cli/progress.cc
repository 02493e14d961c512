// When a run tells its progress, and the rate of a whole run.
#include "cli/run_state.h"
#include "cli/vexlor.h"
#include "platform/console.h"
#include "stream/progress_line.h"

namespace vexlor {

bool Vexlor::showsProgress() const {
  return !hidesProgress(settings.function) && settings.quiet != quietOutput && settings.reporter != nullptr;
}

void Vexlor::tellProgress(long long done, long long total) {
  if (showsProgress()) settings.reporter->progress(done, total);
}

void Vexlor::reportProgress(RunState& run) {
  // A stream's share of the whole is not known until it ends.
  if (!records.sizeKnown || run.total <= run.lastReported + run.step) return;
  tellProgress(run.total, records.infileSize);
  run.lastReported = run.total;
  if (run.step < records.infileSize / 20) run.step += run.step / 4;
}

}  // namespace vexlor
