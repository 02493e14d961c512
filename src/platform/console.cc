/*
 * Forwards console and clock requests to the caller's Env, adding a polling loop for keys and a
 * conversion to milliseconds.
 */
#include "platform/console.h"

#include "platform/env.h"

namespace vexlor {

int peekKeyboard(Env& env) { return env.peekKey(); }

int waitForKeyPress(Env& env) {
  // Ends even on closed input, where the POSIX Env's peekKey() answers Enter (13).
  for (;;) {
    const int k = peekKeyboard(env);
    if (k > 0) return k;
    doSleep(env, 10);
  }
}

void prepareKeyboard(Env& env) { env.prepareKeyboard(); }

std::FILE* dialogueOutput(Env& env) { return env.dialogueOutput(); }

void discardTypedAhead(Env& env) { env.discardTypedAhead(); }

void doSleep(Env& env, std::int32_t ms) {
  if (ms > 0) env.sleepMillis(ms);
}

std::int64_t getCurrentTime(Env& env) {
  const std::int64_t us = env.nowMicros();
  const std::int64_t seconds = us / 1000000;
  // For 1234567 us this gives 1 * 1000 + 234567 / 1000 = 1234.
  return seconds * 1000 + (us - seconds * 1000000) / 1000;
}

}  // namespace vexlor
