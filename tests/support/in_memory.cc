/*
 * Loads a caller's buffer into the engine as its input, then scans, sets up the cipher and
 * processes, stopping at the first non-zero result.
 */
#include "support/in_memory.h"

#include "cli/vexlor.h"

namespace vexlor::testing {

int outerTestInMemory(Vexlor& v, const std::uint8_t* data, std::size_t size) {
  v.init();
  if (int r = v.setMemBlock(data, static_cast<int>(size))) return r;
  v.settings.function = Function::testOuter;
  if (int r = v.scanInfile()) return r;
  if (int r = v.createCipher()) return r;
  return v.process();
}

}  // namespace vexlor::testing
