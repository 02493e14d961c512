#include "platform/background_thread.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <system_error>

namespace vexlor {

int usableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

bool BackgroundThread::start(std::function<void()> work) {
  if (thread_.joinable()) return false;
  // A new thread inherits the mask of the one that creates it; a signal
  // that comes meanwhile waits for the main thread's mask to come back.
  sigset_t all, previous;
  sigfillset(&all);
  if (pthread_sigmask(SIG_BLOCK, &all, &previous) != 0) return false;
  bool started = true;
  try {
    thread_ = std::thread(std::move(work));
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

void BackgroundThread::join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace vexlor
