// The rate a run reports.  The progress line itself is the program's: its
// Reporter draws it and clears it before each message it is told.
#ifndef VEXLOR_STREAM_PROGRESS_LINE_H_
#define VEXLOR_STREAM_PROGRESS_LINE_H_

namespace vexlor {

class Env;

// Whole kilobytes of `bytes` per second since `start` (getCurrentTime() of
// `env`), from the milliseconds elapsed; less than one counts as one.  The rate of
// the progress line and of a run's closing line.
long long kilobytesPerSecond(Env& env, long long bytes, long long start);

}  // namespace vexlor

#endif  // VEXLOR_STREAM_PROGRESS_LINE_H_
