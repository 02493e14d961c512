// When a run tells its progress, and the rate of a whole run.
#include <atomic>

#include "engine/progress_line.h"
#include "engine/run_state.h"
#include "engine/vexlor.h"
#include "platform/console.h"

namespace vexlor {
namespace {

std::atomic<void (*)()> progressLineClearer{nullptr};

}  // namespace

void clearProgressLine() {
  if (void (*clear)() = progressLineClearer.load()) clear();
}

void installProgressLineClearer(void (*clear)()) { progressLineClearer.store(clear); }

long long kilobytesPerSecond(Env& env, long long bytes, long long start) {
  // Counted in whole seconds, a run of 14 ms would show the rate of a run of
  // a second, and one of 3.9 s that of one of 3 s.
  long long ms = getCurrentTime(env) - start;
  if (ms < 1) ms = 1;
  const long long kilobytes = bytes >> 10;
  // In two steps, so that no product can overflow.
  return kilobytes / ms * 1000 + kilobytes % ms * 1000 / ms;
}

bool Vexlor::showsProgress() const {
  return !records.inMemory() && !hidesProgress(settings.function) && settings.quiet != quietOutput &&
         settings.reporter != nullptr;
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
