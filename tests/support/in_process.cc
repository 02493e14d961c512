/*
 * Builds the argument array and the VEXLOR variable for one call of runMain, captures what it
 * prints and unsets the variable afterwards.
 */
#include "support/in_process.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/run.h"
#include "support/run_binary.h"

namespace vexlor::testing {

InProcessRun runInProcess(Env& env, std::vector<std::string> args, const std::string& settings) {
  ScopedEnv scoped(&env);
  setenv("VEXLOR", withTestThreads(settings).c_str(), 1);
  args.insert(args.begin(), "vexlor");
  std::vector<char*> argv;
  // The pointers are taken only after the insert above, which moves the strings.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::testing::internal::CaptureStdout();
  const int code = runMain(static_cast<int>(args.size()), argv.data());
  InProcessRun r{code, ::testing::internal::GetCapturedStdout()};
  unsetenv("VEXLOR");
  return r;
}

}  // namespace vexlor::testing
