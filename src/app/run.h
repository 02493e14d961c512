// The run sequence of the program, callable from main() and from tests.
#ifndef VEXLOR_APP_RUN_H_
#define VEXLOR_APP_RUN_H_

namespace vexlor {

class Env;

// Runs the program with the given arguments and returns its exit code.
int runMain(int argc, char** argv);
// The same run through `env` instead of the current Env, so that runs in
// several threads at once each go through their own.
int runMainWith(Env& env, int argc, char** argv);

}  // namespace vexlor

#endif  // VEXLOR_APP_RUN_H_
