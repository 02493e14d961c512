// One file's run: the steps the program takes for an input, in their fixed
// order (the input scan, the target and its refusals, the pass phrase, the
// cipher and the phase-1 key, the pass over the data).  The single run and
// the run over many inputs take the same steps; what differs between them
// (the questions asked at the terminal, the header picture, the count the
// derivations of a run share) is the front end's, behind FileRunFrontEnd.
//
// Every message goes to the engine's reporter (settings.reporter); the
// caller prints the closing FAILED line itself, since only a single run
// has one.
#ifndef VEXLOR_BATCH_FILE_RUN_H_
#define VEXLOR_BATCH_FILE_RUN_H_

#include "cli/vexlor.h"

namespace vexlor {

class FileRunFrontEnd {
 public:
  virtual ~FileRunFrontEnd() = default;
  // The header picture of a run started with the input name alone, once the
  // target name is absolute.
  virtual void showTarget(Vexlor& v) { (void)v; }
  // For an output named before the scan: the refusal to replace a file of
  // the other kind.  0 when the run may go on.
  virtual int refuseNamedOutput(Vexlor& v) { return v.checkOutputIsNotAnotherInput(); }
  // Whether the target `name` may be written: 1 to go on, 0 after the
  // message.
  virtual int mayWriteTarget(Vexlor& v, const char* name) = 0;
  // The pass phrase, when the run needs one and has none.  0 to go on.
  virtual int askPhrase(Vexlor& v) = 0;
  // Just before and just after the phase-1 key is set up (`result` is
  // setPhase1Keys()'s).
  virtual void beforeKeys(Vexlor& v) { (void)v; }
  virtual void afterKeys(Vexlor& v, int result) {
    (void)v;
    (void)result;
  }
};

struct FileRunResult {
  int code = 0;            // 0: done; else the failing step's result
  // The result is process()'s: the pass over the data ran.  Without it the
  // code is never 0.
  bool processed = false;
};

// Runs the steps on `v`, whose input is open (setInfileName()) and whose
// settings, names and secrets the front end has filled.
FileRunResult runFileSteps(Vexlor& v, FileRunFrontEnd& frontEnd);

}  // namespace vexlor

#endif  // VEXLOR_BATCH_FILE_RUN_H_
