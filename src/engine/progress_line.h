// The progress line stands unfinished on the screen between its reports: it
// ends with a carriage return, so that the next report overwrites it.  A
// message printed there would overwrite only as many characters as it has,
// and the rest of the line would stay behind its text; so a message that can
// come while the line stands clears it first.
#ifndef VEXLOR_ENGINE_PROGRESS_LINE_H_
#define VEXLOR_ENGINE_PROGRESS_LINE_H_

namespace vexlor {

// Blanks a progress line that stands on a terminal and returns to its start;
// nothing when none does (the line in a file or a pipe is left as it was
// written).
void clearProgressLine();
// The progress line was ended by a newline or overwritten by a line of the
// run's own: there is nothing to clear.
void forgetProgressLine();

}  // namespace vexlor

#endif  // VEXLOR_ENGINE_PROGRESS_LINE_H_
