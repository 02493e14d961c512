// Until the files of a run over many inputs are run, such a run ends
// before anything is read or written.
#include "batch/run_many.h"

#include "cli/vexlor.h"
#include "stream/run_log.h"

namespace vexlor {

int runMany(Vexlor& engine, const BatchOptions& batch) {
  (void)batch;
  say(engine.settings, "error: -m is not available in this build\n");
  return 1;
}

}  // namespace vexlor
