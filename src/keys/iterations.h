// Bounds of the phase-1 key derivation's iteration count.
#ifndef VEXLOR_KEYS_ITERATIONS_H_
#define VEXLOR_KEYS_ITERATIONS_H_

#include <cstdint>

namespace vexlor {

// Automatic calibration runs at least this many iterations...
inline constexpr std::int32_t kMinAutoIterations = 1500;
// ...and goes on until this much time has passed, unless it reaches the cap.
inline constexpr std::int32_t kDefaultMinimumTimeMs = 500;
inline constexpr std::int32_t kMaxAutoIterations = 500000;
// A count preset with "keyiter:" is raised to at least this.
inline constexpr std::int32_t kMinPresetIterations = 100;

}  // namespace vexlor

#endif  // VEXLOR_KEYS_ITERATIONS_H_
