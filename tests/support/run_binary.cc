/*
 * Runs a program in a child process with its standard streams on pipes, and collects its output,
 * exit code and signal. runVexlor() forks, sets up descriptors and limits in the child, and ends
 * there in execInChild(), which settles the folder and environment and replaces the process. The
 * parent feeds the input, then polls both output pipes until they close or the deadline passes,
 * and reaps the child last. Closing unused pipe ends on both sides is what lets each reader see
 * the end of its data.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace vexlor::testing {
namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";

}  // namespace

// Call it only in a forked child, as it never returns: 126 means the folder could not be entered,
// 127 that exec failed.
void execInChild(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                 bool clearVexlor, const std::map<std::string, std::string>& env) {
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  if (clearVexlor) unsetenv("VEXLOR");
  // Applied after the unset, so a VEXLOR in `env` survives clearVexlor; the value is read back
  // below to add the thread count.
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  const char* settings = getenv("VEXLOR");
  const std::string value = withTestThreads(settings != nullptr ? settings : "");
  if (!value.empty()) setenv("VEXLOR", value.c_str(), 1);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

std::string withTestThreads(const std::string& settings) {
  const char* threads = getenv("VEXLOR_TEST_THREADS");
  if (threads == nullptr || *threads == '\0') return settings;
  // With VEXLOR_TEST_THREADS at 4, "a" becomes "a threads:4" and empty settings become "threads:4"
  // without a leading blank.
  return settings + (settings.empty() ? "" : " ") + "threads:" + threads;
}

// Only root needs setpriv to drop its rights; any other user counts as unprivileged already.
bool canRunUnprivileged() { return geteuid() != 0 || access(kSetpriv, X_OK) == 0; }

RunResult runVexlor(const std::vector<std::string>& args, const RunOptions& options) {
  RunResult result;
  int outPipe[2], errPipe[2], inPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0 || pipe(inPipe) != 0) return result;
  std::string program = options.program.empty() ? VEXLOR_BINARY : options.program;
  std::vector<std::string> arguments = args;
  if (options.unprivileged && geteuid() == 0) {
    // The run under user 65534 must be able to enter and read a folder that root made.
    if (!options.cwd.empty()) chmod(options.cwd.c_str(), 0755);
    // The program's path becomes an argument of setpriv, followed by its own arguments.
    arguments.insert(arguments.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
    program = kSetpriv;
  }

  const pid_t pid = fork();
  if (pid == 0) {
    // No controlling terminal, whatever the test runner has: the run meets
    // only its pipes, as in a script or under CI.
    setsid();
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    if (options.stdinText) {
      dup2(inPipe[0], 0);
    } else {
      const int devNull = open("/dev/null", O_RDONLY);
      dup2(devNull, 0);
    }
    // A copy of inPipe[1] left open here would keep the child from ever seeing the end of its own
    // input.
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]}) close(fd);
    if (options.brokenStandardOutput) {
      int broken[2];
      if (pipe(broken) != 0) _exit(125);
      // With no reader left, writes to standard output fail with EPIPE. SIGPIPE is ignored, which
      // lasts across exec, so the program meets the error instead of dying.
      close(broken[0]);
      dup2(broken[1], 1);
      close(broken[1]);
      signal(SIGPIPE, SIG_IGN);
    }
    if (options.fileSizeLimit) {
      const struct rlimit limit = {*options.fileSizeLimit, *options.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
      // Writing past the limit then fails with EFBIG rather than ending the program by signal.
      signal(SIGXFSZ, SIG_IGN);
    }
    execInChild(program, arguments, options.cwd, options.clearVexlor, options.env);
  }
  // While the parent held these write ends, its reads would never reach end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  close(inPipe[0]);
  if (options.stdinText) {
    // Small inputs fit the pipe; the child reads them at its own pace.
    const std::string& text = *options.stdinText;
    // Keeps a child that ended early from killing the test process through this write.
    signal(SIGPIPE, SIG_IGN);
    if (!text.empty() && write(inPipe[1], text.data(), text.size()) < 0) {
      // The child may have ended without reading; that is its business.
    }
  }
  close(inPipe[1]);

  const long long deadline = monotonicMillis() + options.timeoutSeconds * 1000LL;
  struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  bool timedOut = false;
  while (open > 0) {
    const long long left = deadline - monotonicMillis();
    if (left <= 0) {
      timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    // A timeout or an interrupted call goes round again, where the deadline is checked.
    if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP))) continue;
      char buf[65536];
      const ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[k].fd);
        // poll() skips negative descriptors, so the other pipe can be read on alone.
        fds[k].fd = -1;
        --open;
      } else {
        (k == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // After a timeout exitCode keeps its initial value, and the SIGKILL shows in `signal`.
  if (!timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

RunOptions inDir(const TempDir& dir, const std::string& settings) {
  RunOptions o;
  o.cwd = dir.path();
  o.env["VEXLOR"] = settings;
  return o;
}

long long monotonicMillis() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
  // and "b".
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace vexlor::testing
