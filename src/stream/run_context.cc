#include "stream/run_context.h"

#include <new>

namespace vexlor {

RunContext::RunContext(const Options& options) {
  settings_.reporter = options.reporter != nullptr ? options.reporter : &silent_;
  settings_.env = options.env;
  settings_.verbose = options.verbose ? 1 : 0;
  settings_.threads = options.threads;
  settings_.quiet = quietOutput;
  settings_.algorithm = algorithmVc4;
}

LockedSecrets::LockedSecrets() : block_(sizeof(Secrets)) {
  if (block_.data() != nullptr) secrets_ = new (block_.data()) Secrets();
}

Status outOfMemory() { return Status(Code::outOfMemory, "out of memory"); }

}  // namespace vexlor
