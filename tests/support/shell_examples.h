// The example commands of a document run as written, one after another in
// one shell (/bin/sh) on a terminal, in a scratch folder, with the built
// program first on the PATH: the way a reader tries them.
#ifndef VEXLOR_TESTS_SUPPORT_SHELL_EXAMPLES_H_
#define VEXLOR_TESTS_SUPPORT_SHELL_EXAMPLES_H_

#include <map>
#include <string>
#include <vector>

namespace vexlor::testing {

struct ShellExample {
  std::string command;
  int exitCode = 0;
};

struct ShellExampleOptions {
  std::string folder;                      // the current folder of the shell
  std::string setup;                       // commands run first, not examples
  std::map<std::string, std::string> env;  // besides PATH, HOME and TMPDIR
  std::string typedPhrase;                 // typed when an example asks for one
};

// Runs the examples and fails the current test for each that does not end
// with its exit code.  At a pass phrase prompt the phrase is typed, unless
// the example gives the phrase itself (-k, -kf) or feeds the program from a
// pipe: a prompt there means the phrase went elsewhere than the example
// says.  An overwrite question fails the example: as written it would wait.
void runShellExamples(const std::vector<ShellExample>& examples, const ShellExampleOptions& options);

}  // namespace vexlor::testing

#endif  // VEXLOR_TESTS_SUPPORT_SHELL_EXAMPLES_H_
