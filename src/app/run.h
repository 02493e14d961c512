// The run sequence of the program, callable from main() and from tests.
#ifndef VEXLOR_APP_RUN_H_
#define VEXLOR_APP_RUN_H_

namespace vexlor {

// Runs the program with the given arguments and returns its exit code.
int runMain(int argc, char** argv);

}  // namespace vexlor

#endif  // VEXLOR_APP_RUN_H_
