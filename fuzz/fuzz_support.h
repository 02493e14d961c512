// Helpers shared by the fuzz targets.
#ifndef VEXLOR_FUZZ_FUZZ_SUPPORT_H_
#define VEXLOR_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexlor {
class Vexlor;
}

namespace vexlor::fuzz {

// The engine reports every rejected input on standard output; at hundreds of
// thousands of inputs a second that drowns libFuzzer's own report (which goes
// to standard error).
void silenceStandardOutput();

// One seeded engine for all inputs of a target, created with standard output
// silenced on first use.  Each input starts it afresh with init().
Vexlor& sharedEngine();

// A container's iteration count decides how long one decryption takes.  A
// count above `cap` is lowered to it, and a header digest that was right
// before stays right, so the input still reaches the records behind it.
// The outer digests are mended by repairOuterDigests of support/outer_digests.h.
void capKeyIterations(std::vector<std::uint8_t>& bytes, std::uint32_t cap);

}  // namespace vexlor::fuzz

#endif  // VEXLOR_FUZZ_FUZZ_SUPPORT_H_
