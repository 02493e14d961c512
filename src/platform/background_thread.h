// BackgroundThread: a thread the program starts for its own work.  How many
// CPUs there are to run such threads on, Env::usableCpus() tells.
//
// The signal handlers (the terminal's mode, the output removed on an ending
// signal) must run on the main thread, whose state they know; so every
// asynchronous signal is blocked in a background thread from its first
// instruction, and the kernel delivers them to the main thread.
//
// Ownership: the object owns its thread and joins it when destroyed, so no
// path out of a function can leave the thread running.
#ifndef VEXLOR_PLATFORM_BACKGROUND_THREAD_H_
#define VEXLOR_PLATFORM_BACKGROUND_THREAD_H_

#include <functional>
#include <thread>

namespace vexlor {

class BackgroundThread {
 public:
  BackgroundThread() = default;
  ~BackgroundThread() { join(); }
  BackgroundThread(const BackgroundThread&) = delete;
  BackgroundThread& operator=(const BackgroundThread&) = delete;

  // Runs `work` on a new thread with every asynchronous signal blocked.
  // False when the system gives no thread (or one is running already); then
  // nothing runs.
  bool start(std::function<void()> work);
  // Waits for the work to end; nothing to do when no thread runs.
  void join();

 private:
  std::thread thread_;
};

}  // namespace vexlor

#endif  // VEXLOR_PLATFORM_BACKGROUND_THREAD_H_
