// A shell's job control in a few lines, for the tests: runs a program as a
// job in a process group of its own in the foreground of the terminal, and
// reports on the terminal what a shell would see.
//
//   vexlor_job_shell PROGRAM [ARGUMENTS...]
//
// Prints "[job PID]" when the job is started.  When it stops, takes the
// terminal back, prints "[stopped by signal N, echo on]" (or "echo off":
// the mode the job left the terminal in), puts back its own terminal mode as
// a shell does, and reads a line: "fg" continues the job in the foreground
// ("[continued]"), "bg" in the background.  Ends with the job's exit code
// after "[exit N]", or after "[signal N]" with 128 + N.
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // A shell with job control ignores these for itself.
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) signal(sig, SIG_IGN);
  struct termios shellMode;
  const bool haveMode = tcgetattr(STDIN_FILENO, &shellMode) == 0;

  const pid_t job = fork();
  if (job < 0) return 2;
  if (job == 0) {
    // Both sides set the group and the foreground, so that the job never
    // runs a moment in the background, whichever comes first.
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpid());
    for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) signal(sig, SIG_DFL);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  setpgid(job, job);
  tcsetpgrp(STDIN_FILENO, job);
  std::printf("[job %d]\n", static_cast<int>(job));
  std::fflush(stdout);

  for (;;) {
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) < 0) return 2;
    if (WIFEXITED(status)) {
      std::printf("[exit %d]\n", WEXITSTATUS(status));
      return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
      std::printf("[signal %d]\n", WTERMSIG(status));
      return 128 + WTERMSIG(status);
    }
    if (!WIFSTOPPED(status)) continue;
    tcsetpgrp(STDIN_FILENO, getpgrp());
    struct termios left;
    const bool echo = tcgetattr(STDIN_FILENO, &left) == 0 && (left.c_lflag & ECHO) != 0;
    std::printf("[stopped by signal %d, echo %s]\n", WSTOPSIG(status), echo ? "on" : "off");
    std::fflush(stdout);
    if (haveMode) tcsetattr(STDIN_FILENO, TCSADRAIN, &shellMode);
    char line[100] = {};
    if (std::fgets(line, sizeof line, stdin) == nullptr) return 2;
    const bool foreground = std::strncmp(line, "fg", 2) == 0;
    std::printf("[continued]\n");
    std::fflush(stdout);
    if (foreground) tcsetpgrp(STDIN_FILENO, job);
    kill(-job, SIGCONT);
  }
}
