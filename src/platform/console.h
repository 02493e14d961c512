// Console and clock services shared by every subsystem, over Env::Current().
#ifndef VEXLOR_PLATFORM_CONSOLE_H_
#define VEXLOR_PLATFORM_CONSOLE_H_

#include <cstdint>
#include <cstdio>

namespace vexlor {

// A key press waiting at the console (removed, not echoed), or 0.
int peekKeyboard();
// Polls every 10 ms until a key is pressed; returns its code (> 0).
int waitForKeyPress();
// Takes the console for key presses without echo; call it before printing a
// prompt that waitForKey() will answer.
void prepareKeyboard();
// Where a dialogue draws: the terminal the keys come from, else standard
// output.  Never null; not owned.
std::FILE* dialogueOutput();
// Drops keys typed ahead at the terminal.
void discardTypedAhead();
// Sleeps `ms` milliseconds; a negative count makes no pause.
void doSleep(std::int32_t ms);
// Milliseconds since the epoch: seconds * 1000 + microseconds / 1000.
// Follows changes of the system clock.
std::int64_t getCurrentTime();

}  // namespace vexlor

#endif  // VEXLOR_PLATFORM_CONSOLE_H_
