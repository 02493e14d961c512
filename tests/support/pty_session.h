// Drives the built binary through a real pseudo-terminal, the way a user at a
// console meets it: keys typed one at a time, the screen read back.
#ifndef VEXLOR_TESTS_SUPPORT_PTY_SESSION_H_
#define VEXLOR_TESTS_SUPPORT_PTY_SESSION_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace vexlor::testing {

class PtySession {
 public:
  // Starts the binary (or `program`) with `args` on a new terminal, in `cwd`
  // when given, with VEXLOR unset unless `env` sets it.
  PtySession(const std::vector<std::string>& args, const std::string& cwd = "",
             const std::map<std::string, std::string>& env = {}, const std::string& program = "");
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types the bytes one by one, a few milliseconds apart.
  void type(const std::string& keys);
  // Sends the bytes in one write, as a terminal sends the escape sequence
  // of an arrow or function key.
  void typeAtOnce(const std::string& keys);
  // Reads until the screen output so far contains `text` (at `from` or
  // later); false on timeout.
  bool waitFor(const std::string& text, int timeoutMs = 10000, std::size_t from = 0);
  // Reads until the program ends; returns its exit code (-1 on a signal or
  // timeout).  The remaining output is appended to output().
  int wait(int timeoutMs = 30000);
  void sendSignal(int sig);
  // True when the terminal echoes typed characters right now.
  bool echoOn() const;
  // True when the terminal delivers keys without waiting for Enter.
  bool canonicalOff() const;
  int signalled() const { return signal_; }
  // The process started on the terminal.
  pid_t pid() const { return pid_; }

  // Everything the program wrote to the terminal so far.
  const std::string& output() const { return output_; }
  // The same as the user reads it: without the "\r" that the terminal puts
  // before every "\n".
  std::string screen() const;
  // The lines as the terminal shows them at the end: a carriage return goes
  // back to the start of the line and what follows overwrites it character
  // by character; blanks at a line's end are dropped.
  std::vector<std::string> shownLines() const;

 private:
  void pump(int timeoutMs);

  int master_ = -1;
  pid_t pid_ = -1;
  int signal_ = 0;
  bool exited_ = false;
  int exitCode_ = -1;
  std::string output_;
};

}  // namespace vexlor::testing

#endif  // VEXLOR_TESTS_SUPPORT_PTY_SESSION_H_
