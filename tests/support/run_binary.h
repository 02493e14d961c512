// Running the built vexlor binary as a user would, with captured output.
#ifndef VEXLOR_TESTS_SUPPORT_RUN_BINARY_H_
#define VEXLOR_TESTS_SUPPORT_RUN_BINARY_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vexlor::testing {

struct RunOptions {
  std::string cwd;                          // empty: the test's own
  std::optional<std::string> stdinText;     // unset: standard input is /dev/null
  std::map<std::string, std::string> env;   // added to the environment
  bool clearVexlor = true;                  // unset VEXLOR unless env sets it
  int timeoutSeconds = 120;
  std::string program;                      // empty: the built binary
  // Run as an ordinary user (uid and gid 65534) when the tests run as root,
  // who would read and write whatever the permission bits say.  The working
  // directory is then opened to that user.
  bool unprivileged = false;
  // The largest size the run may give any file (RLIMIT_FSIZE), with SIGXFSZ
  // ignored: a write past it fails with EFBIG, as on a full disk.
  std::optional<std::uint64_t> fileSizeLimit;
  // Standard output is a pipe whose reading end is closed, with SIGPIPE
  // ignored: every write to it fails with EPIPE.  RunResult::out stays empty.
  bool brokenStandardOutput = false;
};

struct RunResult {
  int exitCode = -1;        // -1 when killed by a signal or by the timeout
  int signal = 0;
  std::string out;          // standard output
  std::string err;          // standard error (the program never writes there)
};

RunResult runVexlor(const std::vector<std::string>& args, const RunOptions& options = {});

// For launchers, in the child after fork(): enters `cwd` unless empty,
// unsets VEXLOR when `clearVexlor`, adds `env`, passes VEXLOR through
// withTestThreads(), and executes `program` with `args`.  Exits with 126
// when the folder cannot be entered, 127 when the program cannot be run.
[[noreturn]] void execInChild(const std::string& program, const std::vector<std::string>& args,
                              const std::string& cwd, bool clearVexlor,
                              const std::map<std::string, std::string>& env);

// The VEXLOR value a run of the program gets for `settings` (empty: no
// VEXLOR): with VEXLOR_TEST_THREADS=N in the environment, " threads:N" is
// added, so that the whole suite can run with a chosen thread count.  A
// threads: setting of the test's own comes first and is the one that counts.
// Empty when there is nothing to pass.
std::string withTestThreads(const std::string& settings);

// Whether RunOptions::unprivileged can take effect here: the tests do not run
// as root, or root can drop its rights with setpriv.
bool canRunUnprivileged();

// Options to run in `dir` with a short fixed key derivation (the setting
// `settings` in VEXLOR): the timed half second is not what most tests are
// about.
RunOptions inDir(const TempDir& dir, const std::string& settings = "keyiter:100");

// A clock for time-outs, in milliseconds; unaffected by changes of the
// system time.
long long monotonicMillis();

// The output lines, split at '\n' (a trailing '\r' is kept).
std::vector<std::string> lines(const std::string& text);

}  // namespace vexlor::testing

#endif  // VEXLOR_TESTS_SUPPORT_RUN_BINARY_H_
