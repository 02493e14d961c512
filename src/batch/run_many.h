// The entry point of a run over many inputs (-m), called by the program
// once the command line is read: the engine holds the run's settings and,
// when one was given, the pass phrase.
#ifndef VEXLOR_BATCH_RUN_MANY_H_
#define VEXLOR_BATCH_RUN_MANY_H_

#include "batch/batch_options.h"

namespace vexlor {

class Vexlor;

// Runs every input of `batch`; returns the program's exit code.
int runMany(Vexlor& engine, const BatchOptions& batch);

}  // namespace vexlor

#endif  // VEXLOR_BATCH_RUN_MANY_H_
