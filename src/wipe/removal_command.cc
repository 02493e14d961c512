#include "wipe/removal_command.h"

#include <cstdio>

#include "wipe/erase.h"
#include "platform/printable.h"

namespace vexlor {

int RemovalCommand::addArgument(const char* argument) {
  if (argument[0] == '-') {
    std::printf("parameter \"%s\" unexpected after \"-remove\"\n", printableName(argument).c_str());
    return 1;
  }
  if (eraseSingleFile(argument, total_, quiet_) != 0) return 1;
  ++count_;
  return 0;
}

void RemovalCommand::finish() {
  if (!quiet_) std::printf("removed %ld files with %lld bytes\n", count_, total_);
}

}  // namespace vexlor
