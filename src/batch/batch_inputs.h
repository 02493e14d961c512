// The inputs of a run over many names (-m): every name in command-line
// order, folders walked under -r, each file once.  Nothing is opened or
// written here; the names are only looked at (stat, lstat, the listing of a
// folder), so that the plan and the report know every input before the
// first file is run.
#ifndef VEXLOR_BATCH_BATCH_INPUTS_H_
#define VEXLOR_BATCH_BATCH_INPUTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "platform/env.h"

namespace vexlor {

// What becomes of an input before it is run.
enum class Verdict : std::uint8_t {
  run,      // to be run
  failed,   // cannot be run as asked (not found, a folder without -r, ...): a failure of the run
  refused,  // the names forbid it (a shared target, another input as the target, an existing
            // target without -f): a failure of the run, and nothing is written for it
  skipped,  // not run and no failure: the same file as an earlier input, or a link to a
            // folder or a file that is no regular file met by the walk
};

struct BatchInput {
  std::string name;  // as given, or as the walk found it ("given/entry")
  Verdict verdict = Verdict::run;
  std::string reason;  // why it is not run, names escaped; empty for an input to run
  // Of the file a name to run leads to (symbolic links followed).
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// The inputs `batch.names` stand for, in order: a regular file (or a link to
// one) is an input; with batch.recurse a folder is walked depth-first, its
// entries in byte order of their names, links to folders not followed and
// links to files taken as files.  A file met a second time under any name
// (a duplicate, a hard link, a link to it) is skipped with the first name as
// the reason.
std::vector<BatchInput> expandInputs(Env& env, const BatchOptions& batch);

}  // namespace vexlor

#endif  // VEXLOR_BATCH_BATCH_INPUTS_H_
