// The codes the engine's operations return.  0 goes on; anything else ends
// the run with exit code 1 after the failing operation printed its message.
// The values are the ones callers rely on.
#ifndef VEXLOR_STREAM_RESULT_CODE_H_
#define VEXLOR_STREAM_RESULT_CODE_H_

namespace vexlor {

enum ResultCode : int {
  resultOk = 0,
  resultFailed = 1,              // the general failure, message printed
  resultMemoryOutputFull = 10,   // the caller's sink refused a record; its Status says why
  resultRecoveredWithLoss = 20,  // recovery: the output is in place, with lost ranges
  resultInputGrew = 100,         // the input grew while it was encrypted
  resultBadIterations = 110,     // key derivation: iteration count below 1
  resultBadIterationMaximum = 111,  // key derivation: maximum below 1
};

}  // namespace vexlor

#endif  // VEXLOR_STREAM_RESULT_CODE_H_
