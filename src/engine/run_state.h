// What one process() call keeps while it runs.
#ifndef VEXLOR_ENGINE_RUN_STATE_H_
#define VEXLOR_ENGINE_RUN_STATE_H_

#include <cstdint>

#include "crypto/md5.h"
#include "crypto/sha1.h"

namespace vexlor {

struct RunState {
  const char* label = "";       // progress label, chosen once
  long long total = 0;          // plain-text bytes handled so far
  long long lastReported = 0;   // total at the last progress report
  std::int32_t step = 8000;     // bytes between reports; grows to 1/20 of the input
  long long startTime = 0;      // milliseconds
  VMD5 md5;                     // digests of the plain text, fed when hashing
  VSHA1 sha1;
};

}  // namespace vexlor

#endif  // VEXLOR_ENGINE_RUN_STATE_H_
