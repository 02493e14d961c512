// The program's options in one table: the parser takes them from it and
// --help prints it, so what the program accepts and what it says it accepts
// are one list.  The manual and the shell completions are held to it by
// tests/app/options_test.cc.
#ifndef VEXLOR_APP_OPTIONS_H_
#define VEXLOR_APP_OPTIONS_H_

#include <span>

#include "batch/batch_options.h"
#include "cli/settings.h"

namespace vexlor {

// Where an option stands on the command line, and so what the parser does
// with it.
enum class OptionKind {
  function,    // what the run does (-e, -d, ...); before the names
  modifier,    // how it does it (-f, -q, ...); before the names
  phrase,      // -k: the next argument is the pass phrase
  phraseFile,  // -kf: the next argument names the file that holds it
  removal,     // every further argument is a file to remove
  many,        // -m and what only a run over many inputs takes (-r, --fail-fast, --json)
  outputFolder,  // -o: the next argument is the folder of the outputs (with -m)
  selfTest,    // first argument only; the rest are its numbers
  memoryTest,  // first argument only
  help,        // the only argument
  version,     // the only argument
};

struct ProgramOption {
  const char* spelling;
  const char* alias;     // the same option spelt otherwise, or nullptr
  const char* argument;  // what follows it, as --help writes it; "" for nothing
  OptionKind kind;
  const char* help;      // its line in --help
  void (*apply)(Settings&);  // what a function or a modifier sets; else null
};

// A keyword of the settings variable VEXLOR.
struct SettingKeyword {
  const char* keyword;   // as found in the value, "keyiter:" with its colon
  const char* argument;  // what follows it directly, as --help writes it
  const char* help;
};

std::span<const ProgramOption> programOptions();
std::span<const SettingKeyword> settingKeywords();

// The option of that spelling or alias, matched exactly; null for none.
const ProgramOption* findProgramOption(const char* arg);
// Sets what an option of kind `many` asks of the run.
void applyManyOption(const ProgramOption& option, BatchOptions& batch);

// "usage: vexlor [function] [options] ...", the grammar in one line.
extern const char* const pszUsageLine;
// The grammar of a run over many inputs, in the same form.
extern const char* const pszManyUsageLine;

}  // namespace vexlor

#endif  // VEXLOR_APP_OPTIONS_H_
