// The progress line, redrawn in place: label, percentage, a bar of 30 cells,
// kilobytes done and the rate.
#include <cstdio>

#include "engine/run_state.h"
#include "engine/vexlor.h"
#include "platform/console.h"

namespace vexlor {
namespace {

const char* const pszBarDone = "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";
const char* const pszBarLeft = "----------------------------------------";
constexpr int kBarCells = 30;

}  // namespace

int Vexlor::tellProgress(const char* label, long long done, long long total, long long start) {
  if (records.inMemory() || settings.hashKind != hashNone || settings.quiet == quietOutput) return 0;
  long long seconds = (getCurrentTime() - start) / 1000;
  if (seconds <= 0) seconds = 1;
  const long long dk = done >> 10;
  const long long tk = total >> 10;
  const long long percent = total > 10000 ? dk * 100 / (tk == 0 ? 1 : tk)
                                          : done * 100 / (total == 0 ? 1 : total);
  // Beyond 100 % the bar stays full rather than reaching past its strings.
  int cells = static_cast<int>(percent * kBarCells / 100);
  if (cells > kBarCells) cells = kBarCells;
  if (cells < 0) cells = 0;
  std::printf("%s%03lld%% >%.*s%.*s< %lld k, %lld k/sec  \r", label, percent, cells, pszBarDone,
              kBarCells - cells, pszBarLeft, dk, dk / seconds);
  std::fflush(stdout);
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
