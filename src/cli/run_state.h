// What one process() call keeps while it runs.
#ifndef VEXLOR_CLI_RUN_STATE_H_
#define VEXLOR_CLI_RUN_STATE_H_

#include <cstdint>

#include "crypto/md5.h"
#include "crypto/sha1.h"

namespace vexlor {

struct RunState {
  const char* label = "";       // progress label, chosen once
  long long total = 0;          // plain-text bytes handled so far
  long long lastReported = 0;   // total at the last progress report
  // Bytes between reports; grows by a quarter up to 1/20 of the input.  64
  // bits: for inputs beyond about 34 GB a 32-bit step would overflow.
  long long step = 8000;
  long long startTime = 0;      // milliseconds
  VMD5 md5;                     // digests of the plain text, fed when hashing
  VSHA1 sha1;
};

}  // namespace vexlor

#endif  // VEXLOR_CLI_RUN_STATE_H_
