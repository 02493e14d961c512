// Settings: what the command line and the VEXLOR variable ask of one run.
//
// Filled by the front end (the parser and the settings keywords) and, for
// the function and the algorithm, completed by the input scan.  A value
// type: a fresh run starts from Settings{}.  The parts below the command
// line are given the RunOptions part.
#ifndef VEXLOR_CLI_SETTINGS_H_
#define VEXLOR_CLI_SETTINGS_H_

#include "stream/function.h"
#include "stream/settings.h"

namespace vexlor {

enum OutputLevel : int { normalOutput = 0, quietOutput = 1, halfQuietOutput = 2 };

// The run's options with the function and what the command line adds.
struct Settings : RunOptions {
  Function function = Function::chosenByScan;
  int algorithm = 0;
  // The command line's own.
  // The last digest option: a digest that -e brings back after a test option
  // is the one chosen before the test.
  Digest digestOption = Digest::none;
  int guiMode = 0;         // started with the input name alone
  int showDots = 1;        // the pass phrase checksum dots ("nodots" clears)
  int forceOverwrite = 0;  // -f
  int quiet = normalOutput;
  int askAtEnd = 0;        // -a
};

}  // namespace vexlor

#endif  // VEXLOR_CLI_SETTINGS_H_
