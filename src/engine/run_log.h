// Diagnostic lines of a run, printed only with the "verbose" setting.
#ifndef VEXLOR_ENGINE_RUN_LOG_H_
#define VEXLOR_ENGINE_RUN_LOG_H_

#include <cstdarg>

#include "engine/settings.h"

namespace vexlor {

// One line, cut at 4095 characters, when settings.verbose is set.
void logLine(const Settings& settings, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void logLineV(const Settings& settings, const char* fmt, va_list args);

}  // namespace vexlor

#endif  // VEXLOR_ENGINE_RUN_LOG_H_
