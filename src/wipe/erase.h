// Overwriting a file in place with the VOID pattern, then removing it.
#ifndef VEXLOR_WIPE_ERASE_H_
#define VEXLOR_WIPE_ERASE_H_

namespace vexlor {

class Env;
class Reporter;

enum class EraseOutcome {
  removed,    // overwritten completely, on the device, and removed
  failed,     // reported; the file is kept unless only its removal failed
  notOpened,  // "error: can't open target file": the command stops
};

// Overwrites and removes one file; a removed file's size is added to
// `total`.  `quiet`: no "del" line.  A file that could not be overwritten
// completely, or whose pattern did not reach the device, is not removed:
// a later try can still reach its bytes.  Every line is told to `reporter`
// (null: nobody).
EraseOutcome eraseSingleFile(const char* name, long long& total, bool quiet, Env& env, Reporter* reporter);

}  // namespace vexlor

#endif  // VEXLOR_WIPE_ERASE_H_
