#include "wipe/removal_command.h"

#include <cstdio>

#include "engine/vexlor.h"

namespace vexlor {

int RemovalCommand::addArgument(const char* argument) {
  if (argument[0] == '-') {
    std::printf("parameter \"%s\" unexpected after \"-remove\"\n", argument);
    return 1;
  }
  if (engine_.eraseSingleFile(argument, total_) != 0) return 1;
  ++count_;
  return 0;
}

void RemovalCommand::finish() {
  if (!engine_.quiet) std::printf("removed %ld files with %lld bytes\n", count_, total_);
}

}  // namespace vexlor
