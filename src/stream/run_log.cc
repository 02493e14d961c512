// How a run tells: its messages and its diagnostic lines, through the
// run's Reporter.
#include "stream/run_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/report_text.h"

namespace vexlor {

namespace {

// A run without a reporter tells nobody.
Reporter& reporterOf(const RunOptions& settings) {
  static Reporter nobody;
  return settings.reporter != nullptr ? *settings.reporter : nobody;
}

}  // namespace

void sayV(const RunOptions& settings, const char* fmt, va_list args) {
  tellV(settings.reporter, fmt, args);
}

void say(const RunOptions& settings, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  sayV(settings, fmt, args);
  va_end(args);
}

void logLineV(const RunOptions& settings, const char* fmt, va_list args) {
  if (!settings.verbose) return;
  // A line that does not fit is cut at the buffer's end.
  char line[4096];
  std::vsnprintf(line, sizeof line, fmt, args);
  reporterOf(settings).verbose(line);
}

void logLine(const RunOptions& settings, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  logLineV(settings, fmt, args);
  va_end(args);
}

void hexDump(const RunOptions& settings, const char* label, const void* data, long len) {
  if (!settings.verbose) return;
  std::string hex;
  const auto* p = static_cast<const unsigned char*>(data);
  for (long k = 0; k < len; ++k) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", p[k]);
    hex += digits;
  }
  logLine(settings, "%s: %s", label, hex.c_str());
}

}  // namespace vexlor
