// Overwriting a file in place with the VOID pattern, then removing it.
#ifndef VEXLOR_WIPE_ERASE_H_
#define VEXLOR_WIPE_ERASE_H_

namespace vexlor {

// Overwrites and removes one file; adds the bytes overwritten to `total`.
// `quiet`: no "del" line.  Returns 1 after "error: can't open target file"
// when the file cannot be examined or opened, or is a directory; 0
// otherwise, also after a failure to overwrite or remove it, which it
// reports.
int eraseSingleFile(const char* name, long long& total, bool quiet);

}  // namespace vexlor

#endif  // VEXLOR_WIPE_ERASE_H_
