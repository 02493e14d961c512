// A whole run of the program inside the test's own process, through
// runMain, under an Env the test chooses: for faults and fixed seeds that a
// separate process could not be given.
#ifndef VEXLOR_TESTS_SUPPORT_IN_PROCESS_H_
#define VEXLOR_TESTS_SUPPORT_IN_PROCESS_H_

#include <string>
#include <vector>

#include "platform/env.h"

namespace vexlor::testing {

struct InProcessRun {
  int exitCode;
  std::string out;  // what the run wrote to standard output
};

// Runs `vexlor args...` under `env` with VEXLOR set to `settings` (plus the
// suite's thread count, see withTestThreads) for the run's duration.
InProcessRun runInProcess(Env& env, std::vector<std::string> args, const std::string& settings);

}  // namespace vexlor::testing

#endif  // VEXLOR_TESTS_SUPPORT_IN_PROCESS_H_
