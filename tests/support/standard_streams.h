// What a piece of a run in this process wrote to its standard streams, for
// the tests that check that nothing below the program's front end prints.
#ifndef VEXLOR_TESTS_SUPPORT_STANDARD_STREAMS_H_
#define VEXLOR_TESTS_SUPPORT_STANDARD_STREAMS_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/collecting_reporter.h"

namespace vexlor::testing {

// What reached descriptors 1 and 2 while `run` ran: both point at one file
// for the time, and the stdio buffers are flushed before and after.
std::string writtenToStandardStreams(const std::function<void()>& run);

// A collecting reporter that also keeps each message as it was told, to
// see where one message ends and the next begins.
class MessageByMessage : public CollectingReporter {
 public:
  void message(std::string_view text) override {
    each.emplace_back(text);
    CollectingReporter::message(text);
  }
  std::vector<std::string> each;
};

}  // namespace vexlor::testing

#endif  // VEXLOR_TESTS_SUPPORT_STANDARD_STREAMS_H_
