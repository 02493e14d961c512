// Settings: what the command line and the VEXLOR variable ask of one run.
//
// Filled by the front end (the parser and the settings keywords) and, for
// the direction and the algorithm, completed by the input scan.  A value
// type: a fresh run starts from Settings{}.
#ifndef VEXLOR_ENGINE_SETTINGS_H_
#define VEXLOR_ENGINE_SETTINGS_H_

#include <cstdint>

#include "platform/env.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {

enum OutputLevel : int { normalOutput = 0, quietOutput = 1, halfQuietOutput = 2 };
enum Algorithm : int { algorithmVc4 = 2 };
enum TestMode : int { noTest = 0, outerTest = 1, innerTest = 2 };
enum HashKind : int { hashNone = 0, hashMd5 = 1, hashSha1 = 2, hashBoth = 3 };

struct Settings {
  int encrypt = 0;         // 1: encrypt (also for hashing); 0: decrypt or test
  int functionGiven = 0;   // a function option was given: check the direction
  int guiMode = 0;         // started with the input name alone
  int shortNames = 0;      // "shortnames": replace the extension, store it
  int showDots = 1;        // the pass phrase checksum dots ("nodots" clears)
  int verbose = 0;         // "verbose": diagnostic lines
  int forceOverwrite = 0;  // -f
  int quiet = normalOutput;
  int askAtEnd = 0;        // -a
  int algorithm = 0;
  int testMode = noTest;
  int hashKind = hashNone;
  int recover = 0;         // -dr: decryption that goes on past damage
  // Before key setup the count asked for with "keyiter:" (0: timed); after
  // phase-1 key setup the count used, which encryption stores.
  std::int32_t keyIterations = 0;
  // "threads:N": the threads the record pipeline may use; 0 lets the
  // pipeline follow the CPUs the process may run on, 1 keeps every record
  // on the calling thread.
  int threads = 0;
  // Told every message, diagnostic line and progress step of the run; the
  // program installs its own before anything else.  Null: nobody is told.
  // Not owned; kept by Vexlor::init().
  Reporter* reporter = nullptr;
  // Every file, clock, key and random byte of the run comes through it: the
  // front end hands down the one it runs with, a test its own.  Null: the
  // POSIX services (runEnv()).  Not owned.
  Env* env = nullptr;
};

// The run's Env, never null.
inline Env* runEnv(const Settings& settings) {
  return settings.env != nullptr ? settings.env : Env::Default();
}

}  // namespace vexlor

#endif  // VEXLOR_ENGINE_SETTINGS_H_
