// The program's run over many inputs (-m): the pass phrase asked once, every
// name through the runner (batch/batch_run.h), then a line for each file in
// the order of the names and a summary.  The lines are plain for now, until
// the report formats take their place.
#ifndef VEXLOR_APP_RUN_MANY_H_
#define VEXLOR_APP_RUN_MANY_H_

namespace vexlor {

class Vexlor;
struct BatchOptions;

// `parsed` holds what the command line and VEXLOR asked: its settings and,
// from -k or -kf, the pass phrase.  Returns the run's exit code.
int runManyFiles(Vexlor& parsed, const BatchOptions& options);

}  // namespace vexlor

#endif  // VEXLOR_APP_RUN_MANY_H_
