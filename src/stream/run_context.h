// What every object of the library holds beside its own work: the run's
// settings as the engine's pieces read them, told to the caller's Reporter
// (or to nobody), and the secrets on locked pages.
#ifndef VEXLOR_STREAM_RUN_CONTEXT_H_
#define VEXLOR_STREAM_RUN_CONTEXT_H_

#include <memory>

#include "platform/secure_memory.h"
#include "stream/secrets.h"
#include "stream/settings.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {

// The engine's settings for a library call.  The engine falls back to
// standard output when no reporter is set, so a caller without one gets a
// reporter that hears nothing.
class RunContext {
 public:
  explicit RunContext(const Options& options);
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  const RunOptions& settings() const { return settings_; }
  Reporter& reporter() const { return *settings_.reporter; }

 private:
  Reporter silent_;
  RunOptions settings_;
};

// One Secrets on pages of its own, locked where allowed, wiped when it goes
// (LockedBlock wipes its pages before it gives them back).
class LockedSecrets {
 public:
  LockedSecrets();
  LockedSecrets(const LockedSecrets&) = delete;
  LockedSecrets& operator=(const LockedSecrets&) = delete;
  // Null when no memory could be had.
  Secrets* get() const { return secrets_; }

 private:
  LockedBlock block_;
  Secrets* secrets_ = nullptr;
};

// The workers a record pipeline of the library gets: as the program gives
// them for its threads:N, with Options::threads for N (0, or out of the
// program's range: as many as the usable CPUs give; 1: none, the calling
// thread alone).  For the keyless test the CPUs give
// RecordPipeline::keylessThreadsFor().
int keylessRecordWorkers(const Options& options);
// The same for a keyed run or a recovery, whose threads follow the CPUs
// (RecordPipeline::keyedThreadsFor()).
int keyedRecordWorkers(const Options& options);

// "out of memory" for the calls that could not have what they need.
Status outOfMemory();

}  // namespace vexlor

#endif  // VEXLOR_STREAM_RUN_CONTEXT_H_
