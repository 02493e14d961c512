#include "platform/background_thread.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

namespace vexlor {
namespace {

// Every signal that a thread does not raise itself by faulting: a fault
// with its signal blocked would kill the process without its handler.
sigset_t asynchronousSignals() {
  sigset_t set;
  sigfillset(&set);
  for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&set, s);
  return set;
}

}  // namespace

bool BackgroundThread::start(std::function<void()> work) {
  if (thread_.joinable()) return false;
  // A new thread inherits the mask of the one that creates it; a signal
  // that comes meanwhile waits for the main thread's mask to come back.
  const sigset_t blocked = asynchronousSignals();
  sigset_t previous;
  if (pthread_sigmask(SIG_BLOCK, &blocked, &previous) != 0) return false;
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
