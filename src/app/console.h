// Console and clock services shared by every subsystem.  The engine's own
// console operations (waitForKey, log, errorOpenFile) are members of Vexlor.
#ifndef VEXLOR_APP_CONSOLE_H_
#define VEXLOR_APP_CONSOLE_H_

#include <cstdint>

namespace vexlor {

// A key press waiting at the console (removed, not echoed), or 0.
int peekKeyboard();
// Takes the console for key presses without echo; call it before printing a
// prompt that waitForKey() will answer.
void prepareKeyboard();
// Sleeps `ms` milliseconds; a negative count makes no pause.
void doSleep(std::int32_t ms);
// Milliseconds since the epoch: seconds * 1000 + microseconds / 1000.
// Follows changes of the system clock.
std::int64_t getCurrentTime();
// Prints "label: " and the bytes as upper-case hex without separators, then a
// newline.  Callers print it only in verbose mode and never pass secrets.
void hexDump(const char* label, const void* data, long len);

}  // namespace vexlor

#endif  // VEXLOR_APP_CONSOLE_H_
