// The self tests: -selftest runs file round trips through child runs of the
// program itself; -memtest runs round trips through the in-memory mode.
#ifndef VEXLOR_SELFTEST_SELF_TEST_H_
#define VEXLOR_SELFTEST_SELF_TEST_H_

namespace vexlor {

class Env;

// "-selftest [initial_file_size] [delay_msec]"; argv[0] is the program.
// Returns the exit code: 0 when every cycle passed, 1 after the first failure.
int runFileSelfTest(int argc, char** argv, Env& env);

// One file cycle of `size` random bytes: encrypt and decrypt through two
// child runs of `programPath`, compare digests.  0 passed, -1 failed.
int singleSelfTest(const char* programPath, long size, long delayMs, Env& env);

// "-memtest": 1000 in-memory round trips.  Returns the exit code.
int runMemoryTest(Env& env);

}  // namespace vexlor

#endif  // VEXLOR_SELFTEST_SELF_TEST_H_
