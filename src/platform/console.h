// Console and clock services shared by every subsystem, over the Env the
// caller runs with.
#ifndef VEXLOR_PLATFORM_CONSOLE_H_
#define VEXLOR_PLATFORM_CONSOLE_H_

#include <cstdint>
#include <cstdio>

namespace vexlor {

class Env;

// A key press waiting at the console (removed, not echoed), or 0.
int peekKeyboard(Env& env);
// Polls every 10 ms until a key is pressed; returns its code (> 0).
int waitForKeyPress(Env& env);
// Takes the console for key presses without echo; call it before printing a
// prompt that waitForKey() will answer.
void prepareKeyboard(Env& env);
// Where a dialogue draws: the terminal the keys come from, else standard
// output.  Never null; not owned.
std::FILE* dialogueOutput(Env& env);
// Drops keys typed ahead at the terminal.
void discardTypedAhead(Env& env);
// Sleeps `ms` milliseconds; a negative count makes no pause.
void doSleep(Env& env, std::int32_t ms);
// Milliseconds since the epoch: seconds * 1000 + microseconds / 1000.
// Follows changes of the system clock.
std::int64_t getCurrentTime(Env& env);

}  // namespace vexlor

#endif  // VEXLOR_PLATFORM_CONSOLE_H_
