// The engine's console operations: key wait, verbose log, open failures.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/run_log.h"
#include "engine/vexlor.h"
#include "platform/console.h"
#include "platform/printable.h"

namespace vexlor {

namespace {

// Until the front end installs its reporter, the messages go where the
// program has always printed them.
class StandardOutputReporter : public Reporter {
 public:
  void message(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
  void verbose(std::string_view line) override {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
};

Reporter& reporterOf(const Settings& settings) {
  static StandardOutputReporter fallback;
  return settings.reporter != nullptr ? *settings.reporter : fallback;
}

}  // namespace

void sayV(const Settings& settings, const char* fmt, va_list args) {
  char text[4096];
  const int n = std::vsnprintf(text, sizeof text, fmt, args);
  if (n <= 0) return;
  const std::size_t length = static_cast<std::size_t>(n) < sizeof text ? n : sizeof text - 1;
  reporterOf(settings).message(std::string_view(text, length));
}

void say(const Settings& settings, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  sayV(settings, fmt, args);
  va_end(args);
}

void logLineV(const Settings& settings, const char* fmt, va_list args) {
  if (!settings.verbose) return;
  // A line that does not fit is cut at the buffer's end.
  char line[4096];
  std::vsnprintf(line, sizeof line, fmt, args);
  reporterOf(settings).verbose(line);
}

void logLine(const Settings& settings, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  logLineV(settings, fmt, args);
  va_end(args);
}

int Vexlor::waitForKey() { return waitForKeyPress(*runEnv(settings)); }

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
