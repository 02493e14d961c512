// RunOptions: what every run over records is given, the library's calls
// and the command line's run alike (the command line's own Settings build
// on it, cli/settings.h), and the run's Env.
#ifndef VEXLOR_STREAM_SETTINGS_H_
#define VEXLOR_STREAM_SETTINGS_H_

#include <cstdint>

#include "platform/env.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {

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

// The run's Env, never null.
inline Env* runEnv(const RunOptions& options) {
  return options.env != nullptr ? options.env : Env::Default();
}

}  // namespace vexlor

#endif  // VEXLOR_STREAM_SETTINGS_H_
