// The engine's console operations: key wait, verbose log, open failures.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/run_log.h"
#include "engine/vexlor.h"
#include "platform/console.h"
#include "platform/printable.h"

namespace vexlor {

void logLineV(const Settings& settings, const char* fmt, va_list args) {
  if (!settings.verbose) return;
  // A line that does not fit is cut at the buffer's end.
  char line[4096];
  std::vsnprintf(line, sizeof line, fmt, args);
  std::puts(line);
}

void logLine(const Settings& settings, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  logLineV(settings, fmt, args);
  va_end(args);
}

int Vexlor::waitForKey() { return waitForKeyPress(); }

void Vexlor::log(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  logLineV(settings, fmt, args);
  va_end(args);
}

int Vexlor::errorOpenFile(const char* fileName, const char* role, int error) {
  std::printf("error: can't open %s file %s%s%s\n", role, printableName(fileName).c_str(),
              error != 0 ? ": " : "", error != 0 ? std::strerror(error) : "");
  return 1;
}

}  // namespace vexlor
