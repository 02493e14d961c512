// Engine runs over a block in memory, for the tests and the fuzz targets.
// Needs no GoogleTest.
#ifndef VEXLOR_TESTS_SUPPORT_IN_MEMORY_H_
#define VEXLOR_TESTS_SUPPORT_IN_MEMORY_H_

#include <cstddef>
#include <cstdint>

namespace vexlor {
class Vexlor;
}

namespace vexlor::testing {

// The keyless outer test of `size` bytes (at most INT_MAX), set up the way
// the command line's -t sets it up: a forced test of the input.  Starts the
// engine afresh; returns the first failing step's result, 0 when the bytes
// pass.
int outerTestInMemory(Vexlor& v, const std::uint8_t* data, std::size_t size);

}  // namespace vexlor::testing

#endif  // VEXLOR_TESTS_SUPPORT_IN_MEMORY_H_
