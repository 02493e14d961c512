// The engine's console operations: key wait, verbose log, open failures.
#include <cstdarg>
#include <cstdio>

#include "app/console.h"
#include "engine/vexlor.h"

namespace vexlor {

int Vexlor::waitForKey() {
  for (;;) {
    const int k = peekKeyboard();
    if (k > 0) return k;
    doSleep(10);
  }
}

void Vexlor::log(const char* fmt, ...) {
  if (!verbose) return;
  // A line that does not fit is cut at the buffer's end.
  char line[4096];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  std::puts(line);
}

int Vexlor::errorOpenFile(const char* fileName, const char* role) {
  std::printf("error: can't open %s file %s\n", role, fileName);
  return 1;
}

}  // namespace vexlor
