// The self tests: -selftest runs file round trips through child runs of the
// program itself; -memtest runs round trips in memory through the library's
// one-shot calls.
#ifndef VEXLOR_SELFTEST_SELF_TEST_H_
#define VEXLOR_SELFTEST_SELF_TEST_H_

#include "vexlor/vexlor.hpp"

namespace vexlor {

class Env;

// The lines of both are told to `reporter` as they come; a front end that
// prints them shows each at once, for whoever follows them, and before the
// child runs of the file test write to the same output.

// "-selftest [initial_file_size] [delay_msec]"; argv[0] is the program.
// Returns the exit code: 0 when every cycle passed, 1 after the first failure.
int runFileSelfTest(int argc, char** argv, Env& env, Reporter& reporter);

// One file cycle of `size` random bytes: encrypt and decrypt through two
// child runs of `programPath`, compare digests.  0 passed, -1 failed.
int singleSelfTest(const char* programPath, long size, long delayMs, Env& env, Reporter& reporter);

// "-memtest": 1000 in-memory round trips, the engine telling `reporter` too.
// The counter is redrawn on one line when `env` has standard output on a
// terminal.  Returns the exit code.
int runMemoryTest(Env& env, Reporter& reporter);

}  // namespace vexlor

#endif  // VEXLOR_SELFTEST_SELF_TEST_H_
