// The input scan and the keyless outer test (-t) of an arbitrary byte string,
// in memory: what a damaged or hostile container meets before any key.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "engine/vexlor.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > INT_MAX / 2) return 0;
  vexlor::Vexlor& v = vexlor::fuzz::sharedEngine();
  v.init();
  if (v.setMemBlock(data, static_cast<int>(size)) != 0) return 0;
  // As the command line's -t sets them: a forced test of the input.
  v.settings.encrypt = 0;
  v.settings.functionGiven = 1;
  v.settings.testMode = vexlor::outerTest;
  if (v.scanInfile() != 0) return 0;
  if (v.createCipher() != 0) return 0;
  v.process();
  return 0;
}
