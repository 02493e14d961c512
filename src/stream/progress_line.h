// The progress line is the program's: its Reporter draws it and clears it
// before each message it is told.  A message still printed past the
// Reporter has to clear it through this bridge, which the program's
// Reporter serves while it is installed; without one nothing happens.
#ifndef VEXLOR_STREAM_PROGRESS_LINE_H_
#define VEXLOR_STREAM_PROGRESS_LINE_H_

namespace vexlor {

class Env;

// Blanks a progress line that stands on a terminal and returns to its
// start; nothing when none does.
void clearProgressLine();
// Called by clearProgressLine(); null to serve none.
void installProgressLineClearer(void (*clear)());

// Whole kilobytes of `bytes` per second since `start` (getCurrentTime() of
// `env`), from the milliseconds elapsed; less than one counts as one.  The rate of
// the progress line and of a run's closing line.
long long kilobytesPerSecond(Env& env, long long bytes, long long start);

}  // namespace vexlor

#endif  // VEXLOR_STREAM_PROGRESS_LINE_H_
