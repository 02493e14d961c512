// The grammar of the command line, apart from what it does: which argument
// is the pass phrase, the input, the output, where the removal command's
// names start, and with -m the names of a run over many inputs.  The
// engine's parseCommandLine() acts on it; the run looks at it first to see
// where the data goes.
#ifndef VEXLOR_APP_PARSER_H_
#define VEXLOR_APP_PARSER_H_

#include "batch/batch_options.h"
#include "cli/settings.h"

namespace vexlor {

struct CommandLine {
  int phraseIndex = 0;                  // argv index of the -k phrase; 0: none
  const char* phraseFile = nullptr;     // -kf FILE
  const char* input = nullptr;
  bool inputInOptionsPlace = false;     // met where an option could stand
  const char* output = nullptr;
  int removalFrom = 0;                  // argv index of the first name to remove
  const char* misplacedOption = nullptr;  // an option where the output name goes
  const char* lastName = nullptr;       // the last name met: the one a misplaced option follows
  const char* unexpected = nullptr;     // the first argument beyond the grammar
  // -m and the options of a run over many inputs; with -m every name, the
  // first one also in `input`.
  BatchOptions batch;
  const char* manyOnly = nullptr;       // the first option that goes only with -m
  bool folderMissing = false;           // -o was the last argument
};

// Walks the arguments after the program name, applying the options to
// `settings`.  Prints nothing and touches no file.
CommandLine splitCommandLine(int argc, char** argv, Settings& settings);

}  // namespace vexlor

#endif  // VEXLOR_APP_PARSER_H_
