// The input scan and the keyless outer test (-t) of an arbitrary byte string,
// in memory: what a damaged or hostile container meets before any key.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "support/in_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > INT_MAX / 2) return 0;
  vexlor::testing::outerTestInMemory(vexlor::fuzz::sharedEngine(), data, size);
  return 0;
}
