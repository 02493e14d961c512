// The plan of a run over many inputs, as data: for each input in order the
// name to show, the function the input scan completed, the target, or why
// it is not run.  Every refusal of the names is made here, before anything
// is written: two inputs that would write one target, a target that is an
// input of the run, a target that exists without -f (a run over many inputs
// asks no question: the file is refused, the others go on).  The target
// names are the single run's: the engine scans each input that writes an
// output (a container's stored extension names its plain file) and builds
// its target name.
#ifndef VEXLOR_BATCH_BATCH_PLAN_H_
#define VEXLOR_BATCH_BATCH_PLAN_H_

#include <cstddef>
#include <string>
#include <vector>

#include "batch/batch_inputs.h"
#include "batch/batch_options.h"
#include "stream/function.h"
#include "cli/settings.h"

namespace vexlor {

// One input of a plan, as a value.
struct PlanItem {
  std::string input;  // as given or walked, unescaped; printableName() shows it
  // The output's path, also of an item refused for it; empty for tests and
  // digests and for an input that failed before its target was known.
  std::string target;
  // As the input scan completed it; for a test or a digest as given.
  Function function = Function::chosenByScan;
  Verdict verdict = Verdict::run;
  std::string reason;  // why it is not run, names escaped, without "error: "
};

// The plan for the walked inputs (expandInputs()), under the settings of
// the run (function, shortnames, -f, its Env): each input's target and
// function added to the list, and its verdict and reason where the names
// refuse it.  Told nothing and prints nothing; the messages the scan would
// print become the reasons.  The list of the files the inputs lead to is
// gone before the plan is returned, so that a run over many files holds
// each name, and each target, once.
InputList planRun(WalkedInputs walked, const BatchOptions& batch, const Settings& settings);

// What the plan says of the input at `i`, as one value.
PlanItem planItem(const InputList& plan, std::size_t i);

// Where `input`'s output goes under -o `outDir`: the input's folder part
// without a leading '/' and without "." and ".." components, under outDir,
// and `leaf`, the name the single run would give the output.
std::string placeUnder(const std::string& outDir, const std::string& input, const std::string& leaf);

// Creates every missing folder of `target`'s folder part (as mkdir -p; one
// created meanwhile by another file's run is fine).  Empty on success; else
// the reason, the folder named, without "error: ".
std::string makeTargetFolders(Env& env, const std::string& target);

}  // namespace vexlor

#endif  // VEXLOR_BATCH_BATCH_PLAN_H_
