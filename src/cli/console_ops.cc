// How the engine tells: messages, diagnostic lines, open failures.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/vexlor.h"
#include "platform/printable.h"
#include "stream/run_log.h"

namespace vexlor {

void Vexlor::log(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  logLineV(settings, fmt, args);
  va_end(args);
}

// Returns 1 whatever the cause, so a caller can pass the failure straight on. An `error` of 0
// means no system reason is known, and the message ends after the name.
int Vexlor::errorOpenFile(const char* fileName, const char* role, int error) {
  say(settings, "error: can't open %s file %s%s%s\n", role, printableName(fileName).c_str(),
      error != 0 ? ": " : "", error != 0 ? std::strerror(error) : "");
  return 1;
}

}  // namespace vexlor
