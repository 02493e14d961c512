// The keyless test of an arbitrary byte string through the C interface:
// what a damaged or hostile container meets before any key.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "vexlor/vexlor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > INT_MAX / 2) return 0;
  static const std::uint8_t kNothing = 0;
  const int result = vlk_test_memory(size != 0 ? data : &kNothing, size);
  // Every answer is one of the documented codes.
  if (result > VLK_OK || result < VLK_ERR_STATE) __builtin_trap();
  return 0;
}
