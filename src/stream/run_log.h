// What a run tells: its messages and, with the "verbose" setting, its
// diagnostic lines.  Both go to the run's Reporter (settings.reporter); the
// engine itself never prints them.
#ifndef VEXLOR_STREAM_RUN_LOG_H_
#define VEXLOR_STREAM_RUN_LOG_H_

#include <cstdarg>

#include "stream/settings.h"

namespace vexlor {

// A message, formatted as printf() would print it: the exact text, its
// newlines included.
void say(const RunOptions& settings, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void sayV(const RunOptions& settings, const char* fmt, va_list args);

// One diagnostic line, without its newline, cut at 4095 characters, when
// settings.verbose is set.
void logLine(const RunOptions& settings, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void logLineV(const RunOptions& settings, const char* fmt, va_list args);

// The diagnostic line "label: " and the bytes as upper-case hex without
// separators, when settings.verbose is set.  Never given secrets.
void hexDump(const RunOptions& settings, const char* label, const void* data, long len);

}  // namespace vexlor

#endif  // VEXLOR_STREAM_RUN_LOG_H_
