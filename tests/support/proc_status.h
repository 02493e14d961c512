// What /proc tells of a running process: its state, CPU time and files.
#ifndef VEXLOR_TESTS_SUPPORT_PROC_STATUS_H_
#define VEXLOR_TESTS_SUPPORT_PROC_STATUS_H_

#include <sys/types.h>

#include <functional>
#include <string>

namespace vexlor::testing {

// The whole of /proc/PID/NAME; empty when it cannot be read.
std::string procFile(pid_t pid, const std::string& name);
// The state letter of /proc/PID/stat (R, S, T, Z, ...); 0 when gone.
char processState(pid_t pid);
// User and system time used so far, in clock ticks; -1 when gone.
long long cpuTicks(pid_t pid);
// Polls `condition` every 10 ms until it holds; false after `timeoutMs`.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

}  // namespace vexlor::testing

#endif  // VEXLOR_TESTS_SUPPORT_PROC_STATUS_H_
