// Env: the platform services the program needs, behind one small interface so
// that tests can drive them: the keyboard, the clock, sleeping and starting a
// child process.  Env::Default() is the POSIX implementation; tests install
// their own with ScopedEnv.
#ifndef VEXLOR_APP_ENV_H_
#define VEXLOR_APP_ENV_H_

#include <cstdint>
#include <string>
#include <vector>

namespace vexlor {

class Env {
 public:
  virtual ~Env() = default;

  // The process-wide POSIX environment.  Never null; owned by the program.
  static Env* Default();
  // The environment the free console functions use: Default() unless a test
  // has installed another.
  static Env* Current();

  // The code of a key press waiting at the console, removed from the input
  // and not echoed; 0 when none is waiting.  Never blocks.  When standard
  // input is not a terminal its bytes are the keys, and at its end every call
  // answers Enter (13), so no dialogue can wait forever on a closed input.
  virtual int peekKey() = 0;
  // Switches the console to single key presses without echo now, before a
  // prompt is shown, so that a key typed the moment the prompt appears is
  // not echoed by the terminal.  peekKey() switches it too if this was not
  // called.  Nothing to do when standard input is not a terminal.
  virtual void prepareKeyboard() {}
  // Suspends the thread; a signal may end the sleep early.
  virtual void sleepMillis(std::int32_t ms) = 0;
  // Wall clock in microseconds since 1970-01-01 00:00:00 UTC.
  virtual std::int64_t nowMicros() = 0;
  // Runs argv[0] (searched on PATH when it has no slash) with the arguments,
  // never through a shell, and waits for it.  Returns its exit status, or -1
  // when it could not be started or did not exit normally.
  virtual int runAndWait(const std::vector<std::string>& argv) = 0;

 private:
  friend class ScopedEnv;
  static Env* current_;
};

// Installs an Env for the lifetime of this object (tests only).  The caller
// keeps ownership of `env`.
class ScopedEnv {
 public:
  explicit ScopedEnv(Env* env) : previous_(Env::current_) { Env::current_ = env; }
  ~ScopedEnv() { Env::current_ = previous_; }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

}  // namespace vexlor

#endif  // VEXLOR_APP_ENV_H_
