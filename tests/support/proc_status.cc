#include "support/proc_status.h"

#include <time.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "support/run_binary.h"

namespace vexlor::testing {
namespace {

// The fields of /proc/PID/stat after the command name, which may itself
// hold blanks and parentheses: field 3 (the state) is the first.
std::vector<std::string> statFields(pid_t pid) {
  const std::string stat = procFile(pid, "stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(stat.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;
}

}  // namespace

std::string procFile(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

char processState(pid_t pid) {
  const std::vector<std::string> f = statFields(pid);
  return f.empty() || f[0].empty() ? 0 : f[0][0];
}

long long cpuTicks(pid_t pid) {
  // utime and stime are fields 14 and 15, so 11 and 12 after the state.
  const std::vector<std::string> f = statFields(pid);
  if (f.size() < 13) return -1;
  return std::stoll(f[11]) + std::stoll(f[12]);
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  const long long deadline = monotonicMillis() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    if (monotonicMillis() > deadline) return false;
    struct timespec t = {0, 10 * 1000000L};
    nanosleep(&t, nullptr);
  }
}

}  // namespace vexlor::testing
