// Settings: what the command line and the VEXLOR variable ask of one run.
//
// Filled by the front end (the parser and the settings keywords) and, for
// the function and the algorithm, completed by the input scan.  A value
// type: a fresh run starts from Settings{}.
#ifndef VEXLOR_STREAM_SETTINGS_H_
#define VEXLOR_STREAM_SETTINGS_H_

#include <cstdint>

#include "platform/env.h"
#include "stream/function.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {

enum OutputLevel : int { normalOutput = 0, quietOutput = 1, halfQuietOutput = 2 };
enum Algorithm : int { algorithmVc4 = 2 };

// What a run of the library is given: Options of the public interface, in
// the form the engine reads.
struct RunOptions {
  int shortNames = 0;  // "shortnames": replace the extension, store it
  int verbose = 0;     // "verbose": diagnostic lines
  // Before key setup the count asked for with "keyiter:" (0: timed); after
  // phase-1 key setup the count used, which encryption stores.
  std::int32_t keyIterations = 0;
  // "threads:N": the threads the record pipeline may use; 0 lets the
  // pipeline follow the CPUs the process may run on, 1 keeps every record
  // on the calling thread.
  int threads = 0;
  // Told every message, diagnostic line and progress step of the run; the
  // program installs its own before anything else.  Null: nobody is told.
  // Not owned; kept by the engine's init().
  Reporter* reporter = nullptr;
  // Every file, clock, key and random byte of the run comes through it: the
  // front end hands down the one it runs with, a test its own.  Null: the
  // POSIX services (runEnv()).  Not owned.
  Env* env = nullptr;
};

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

// The run's Env, never null.
inline Env* runEnv(const Settings& settings) {
  return settings.env != nullptr ? settings.env : Env::Default();
}

}  // namespace vexlor

#endif  // VEXLOR_STREAM_SETTINGS_H_
