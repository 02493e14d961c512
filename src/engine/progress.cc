// The progress line, redrawn in place: label, percentage, a bar of 30 cells,
// kilobytes done and the rate.
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "engine/progress_line.h"
#include "engine/run_state.h"
#include "engine/vexlor.h"
#include "platform/console.h"
#include "platform/env.h"

namespace vexlor {
namespace {

const char* const pszBarDone = "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";
const char* const pszBarLeft = "----------------------------------------";
constexpr int kBarCells = 30;

// The characters of the progress line that stands on a terminal, 0 when
// none does.  Every line is printed on the calling thread; there is one
// terminal, which runs on other threads of the process share.
std::atomic<int> standingLineWidth{0};

}  // namespace

void clearProgressLine() {
  const int width = standingLineWidth.exchange(0);
  if (width <= 0) return;
  std::printf("%*s\r", width, "");
}

void forgetProgressLine() { standingLineWidth = 0; }

long long Vexlor::kilobytesPerSecond(long long bytes, long long start) const {
  // Counted in whole seconds, a run of 14 ms would show the rate of a run of
  // a second, and one of 3.9 s that of one of 3 s.
  long long ms = getCurrentTime(*runEnv(settings)) - start;
  if (ms < 1) ms = 1;
  const long long kilobytes = bytes >> 10;
  // In two steps, so that no product can overflow.
  return kilobytes / ms * 1000 + kilobytes % ms * 1000 / ms;
}

int Vexlor::tellProgress(const char* label, long long done, long long total, long long start) {
  if (records.inMemory() || settings.hashKind != hashNone || settings.quiet == quietOutput) return 0;
  const long long dk = done >> 10;
  const long long tk = total >> 10;
  const long long percent = total > 10000 ? dk * 100 / (tk == 0 ? 1 : tk)
                                          : done * 100 / (total == 0 ? 1 : total);
  // Beyond 100 % the bar stays full rather than reaching past its strings.
  int cells = static_cast<int>(percent * kBarCells / 100);
  if (cells > kBarCells) cells = kBarCells;
  if (cells < 0) cells = 0;
  const int printed = std::printf("%s%03lld%% >%.*s%.*s< %lld k, %lld k/sec  \r", label, percent, cells,
                                  pszBarDone, kBarCells - cells, pszBarLeft, dk,
                                  kilobytesPerSecond(done, start));
  std::fflush(stdout);
  // The messages share standard output's descriptor, also when they go to
  // standard error.
  standingLineWidth = printed > 1 && runEnv(settings)->isTerminal(STDOUT_FILENO) ? printed - 1 : 0;
  return static_cast<int>(percent);
}

void Vexlor::reportProgress(RunState& run) {
  // A stream's share of the whole is not known until it ends.
  if (!records.sizeKnown || run.total <= run.lastReported + run.step) return;
  tellProgress(run.label, run.total, records.infileSize, run.startTime);
  run.lastReported = run.total;
  if (run.step < records.infileSize / 20) run.step += run.step / 4;
}

}  // namespace vexlor
