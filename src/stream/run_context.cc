/*
 * Turns a caller's Options into the settings the engine reads, builds the Secrets inside a locked
 * block, and works out how many workers a record pipeline gets.
 */
#include "stream/run_context.h"

#include <algorithm>
#include <new>

#include "platform/env.h"
#include "stream/record_pipeline.h"

namespace vexlor {

RunContext::RunContext(const Options& options) {
  // May point at this object's own silent_, so a copied RunContext would refer into the original.
  settings_.reporter = options.reporter != nullptr ? options.reporter : &silent_;
  settings_.env = options.env;
  settings_.verbose = options.verbose ? 1 : 0;
  settings_.threads = options.threads;
}

LockedSecrets::LockedSecrets() : block_(sizeof(Secrets)) {
  // Built in place in the block's memory; without a block secrets_ stays null, so check get()
  // before use.
  if (block_.data() != nullptr) secrets_ = new (block_.data()) Secrets();
}

namespace {

// `threadsFor` gives the threads for the usable CPUs.
template <class ThreadsFor>
int workersFor(const Options& options, ThreadsFor threadsFor) {
  // The program's bound on threads:N; past it, as there, the CPUs decide.
  constexpr int kMaxThreads = 64;
  int threads = options.threads;
  if (threads < 0 || threads > kMaxThreads) threads = 0;
  if (threads == 0) {
    Env* env = options.env != nullptr ? options.env : Env::Current();
    threads = threadsFor(env->usableCpus());
  }
  // The calling thread counts as one: 8 threads give 7 workers, 1 gives none.
  return threads <= 1 ? 0 : threads - 1;
}

}  // namespace

int keylessRecordWorkers(const Options& options) {
  return workersFor(options, [](int cpus) { return RecordPipeline::keylessThreadsFor(cpus); });
}

int keyedRecordWorkers(const Options& options) {
  return workersFor(options, [](int cpus) { return RecordPipeline::keyedThreadsFor(cpus); });
}

Status outOfMemory() { return Status(Code::outOfMemory, "out of memory"); }

}  // namespace vexlor
