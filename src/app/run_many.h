// The program's run over many inputs (-m): the names walked and planned
// (batch/batch_inputs.h, batch/batch_plan.h), the pass phrase asked once,
// every file through the runner (batch/batch_run.h), and what a person or a
// script reads of it (batch/report_lines.h):
//
//   - a line for each file, in the order of the names (or of the walk), each
//     as soon as it and every file before it are over, and then the summary;
//     on a terminal one progress line for the whole run stands below them;
//   - with a digest function the digest lines are the data, on standard
//     output alone, and with --json the JSON objects are; every other line,
//     the failures and the summary included, goes to standard error (the
//     program routes its messages there before the first, see run.cc);
//   - -q leaves out the progress line, the lines of the files done and the
//     summary: the failures are still told, and the data still written.
//
// The exit code is 0 only when every file was done and nothing was lost: a
// file that failed, was refused by the names or left by --fail-fast makes
// it 1; a file met again under another name and handled once does not.
#ifndef VEXLOR_APP_RUN_MANY_H_
#define VEXLOR_APP_RUN_MANY_H_

#include "batch/batch_options.h"

namespace vexlor {

class ConsoleReporter;
class Vexlor;


// Whether the run's standard output carries data: the digest lines or the
// JSON objects.  The program routes its messages to standard error first.
bool manyFilesWriteData(const BatchOptions& options, bool digests);

// `parsed` holds what the command line and VEXLOR asked: its settings and,
// from -k or -kf, the pass phrase.  `console` prints every line a person
// reads.  Returns the run's exit code.  The names of `options` are let go
// of once the inputs are found: the run keeps its own compact list of them.
int runManyFiles(Vexlor& parsed, BatchOptions options, ConsoleReporter& console);

}  // namespace vexlor

#endif  // VEXLOR_APP_RUN_MANY_H_
