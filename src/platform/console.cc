#include "platform/console.h"

#include "platform/env.h"

namespace vexlor {

int peekKeyboard() { return Env::Current()->peekKey(); }

int waitForKeyPress() {
  for (;;) {
    const int k = peekKeyboard();
    if (k > 0) return k;
    doSleep(10);
  }
}

void prepareKeyboard() { Env::Current()->prepareKeyboard(); }

std::FILE* dialogueOutput() { return Env::Current()->dialogueOutput(); }

void discardTypedAhead() { Env::Current()->discardTypedAhead(); }

void doSleep(std::int32_t ms) {
  if (ms > 0) Env::Current()->sleepMillis(ms);
}

std::int64_t getCurrentTime() {
  const std::int64_t us = Env::Current()->nowMicros();
  const std::int64_t seconds = us / 1000000;
  return seconds * 1000 + (us - seconds * 1000000) / 1000;
}

}  // namespace vexlor
