// An engine that prints what it tells, as the program does: for the tests
// that read a run's messages from standard output.
#ifndef VEXLOR_TESTS_SUPPORT_CONSOLE_ENGINE_H_
#define VEXLOR_TESTS_SUPPORT_CONSOLE_ENGINE_H_

#include "app/console_reporter.h"
#include "cli/vexlor.h"

namespace vexlor::testing {

class ConsoleVexlor : public Vexlor {
 public:
  ConsoleVexlor() { settings.reporter = &console_; }

 private:
  ConsoleReporter console_;
};

}  // namespace vexlor::testing

#endif  // VEXLOR_TESTS_SUPPORT_CONSOLE_ENGINE_H_
