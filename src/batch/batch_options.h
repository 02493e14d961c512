// What the command line asks of a run over many inputs (-m): the names
// after the options and the pass phrase, and how they are walked, placed,
// stopped and told.  A value type, filled by the parser.
#ifndef VEXLOR_BATCH_BATCH_OPTIONS_H_
#define VEXLOR_BATCH_BATCH_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

namespace vexlor {

struct BatchOptions {
  bool many = false;      // -m: every name is an input
  bool recurse = false;   // -r: folders are walked (links to folders are not followed)
  bool failFast = false;  // --fail-fast: the first failure stops the run
  bool json = false;      // --json: one JSON object per file on standard output
  // -o DIR: every output under DIR, at the input's path as given or walked.
  std::optional<std::string> outDir;
  std::vector<std::string> names;  // as given, in command-line order
};

}  // namespace vexlor

#endif  // VEXLOR_BATCH_BATCH_OPTIONS_H_
