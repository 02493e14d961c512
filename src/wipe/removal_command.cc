/*
 * Each file goes through eraseSingleFile(), which adds to total_ itself; the outcome updates
 * count_ or failed_, from which finish() makes the summary and exit code.
 */
#include "wipe/removal_command.h"

#include "wipe/erase.h"
#include "platform/printable.h"
#include "platform/report_text.h"

namespace vexlor {

int RemovalCommand::addArgument(const char* argument) {
  if (argument[0] == '-') {
    tell(reporter_, "parameter \"%s\" unexpected after \"-remove\"\n", printableName(argument).c_str());
    return 1;
  }
  switch (eraseSingleFile(argument, total_, quiet_, env_, reporter_)) {
    case EraseOutcome::removed:
      ++count_;
      return 0;
    case EraseOutcome::failed:
      // Never cleared again: one failure among ten files leaves count_ at 9 and finish() returning
      // 1.
      failed_ = true;
      return 0;
    case EraseOutcome::notOpened:
      break;
  }
  return 1;
}

int RemovalCommand::finish() {
  if (!quiet_) tell(reporter_, "removed %ld files with %lld bytes\n", count_, total_);
  return failed_ ? 1 : 0;
}

}  // namespace vexlor
