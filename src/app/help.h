// The paged help shown when the program is started without arguments, and
// the summary of --help.
#ifndef VEXLOR_APP_HELP_H_
#define VEXLOR_APP_HELP_H_

namespace vexlor {

class Env;

// Two-line banner printed before the first help page.
extern const char* const pszHelpBanner;

// --help: the grammar, then every function, option, command, setting and
// exit code, one line each.  Returns the exit code, 0.
int printUsageSummary();
// --version: "vexlor X.Y.Z".  Returns 0.
int printVersion();

// Prints the banner and leafs through the pages with the keys '2' to '7'
// until another key is pressed.  Returns the exit code of the run, 1.
int runHelp(Env& env);

}  // namespace vexlor

#endif  // VEXLOR_APP_HELP_H_
