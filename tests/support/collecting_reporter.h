// A Reporter that keeps what it is told, for tests that read what a run
// tells without a console.
#ifndef VEXLOR_TESTS_SUPPORT_COLLECTING_REPORTER_H_
#define VEXLOR_TESTS_SUPPORT_COLLECTING_REPORTER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlor/vexlor.hpp"

namespace vexlor::testing {

class CollectingReporter : public Reporter {
 public:
  void message(std::string_view text) override {
    messages += text;
    told += text;
  }
  void verbose(std::string_view line) override {
    lines.emplace_back(line);
    told += std::string(line) + "\n";
  }
  void progressStart(std::string_view label) override { starts.emplace_back(label); }
  void progress(std::int64_t done, std::int64_t total) override { steps.emplace_back(done, total); }
  void progressEnd() override { ++ends; }

  std::string messages;            // every message, in order, run together
  // The messages and the diagnostic lines in order, each line with its
  // newline: the text the program prints for them.
  std::string told;
  std::vector<std::string> lines;  // the diagnostic lines
  std::vector<std::string> starts;
  std::vector<std::pair<std::int64_t, std::int64_t>> steps;  // done, total
  int ends = 0;
};

}  // namespace vexlor::testing

#endif  // VEXLOR_TESTS_SUPPORT_COLLECTING_REPORTER_H_
