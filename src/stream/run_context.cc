#include "stream/run_context.h"

#include <algorithm>
#include <new>

#include "platform/env.h"

namespace vexlor {

RunContext::RunContext(const Options& options) {
  settings_.reporter = options.reporter != nullptr ? options.reporter : &silent_;
  settings_.env = options.env;
  settings_.verbose = options.verbose ? 1 : 0;
  settings_.threads = options.threads;
}

LockedSecrets::LockedSecrets() : block_(sizeof(Secrets)) {
  if (block_.data() != nullptr) secrets_ = new (block_.data()) Secrets();
}

int recordWorkers(const Options& options, int cap) {
  // The program's bound on threads:N; past it, as there, the CPUs decide.
  constexpr int kMaxThreads = 64;
  int threads = options.threads;
  if (threads < 0 || threads > kMaxThreads) threads = 0;
  if (threads == 0) {
    Env* env = options.env != nullptr ? options.env : Env::Current();
    threads = std::min(env->usableCpus(), cap);
  }
  return threads <= 1 ? 0 : threads - 1;
}

Status outOfMemory() { return Status(Code::outOfMemory, "out of memory"); }

}  // namespace vexlor
