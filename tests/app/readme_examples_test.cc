// The README's "Usage by example" against the program: every example command
// (the indented lines of that section) runs as written, in order, in one
// shell in a scratch folder, on a terminal where the pass phrase is typed
// when it is asked for, and ends with the exit code the README gives it
// ("# exit code N" at the end of its line, else 0).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/shell_examples.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

// The phrase the README tells the reader to type.
const std::string kTypedPhrase = "my pass phrase";

std::vector<testing::ShellExample> readmeExamples() {
  const auto text = testing::split(testing::readText(testing::dataPath("../../README.md")), '\n');
  static const std::regex withCode(R"(^(.*\S)\s+# exit code ([0-9]+)$)");
  std::vector<testing::ShellExample> examples;
  bool inSection = false;
  for (const std::string& line : text) {
    if (line.rfind("## ", 0) == 0) {
      inSection = line == "## Usage by example";
      continue;
    }
    if (!inSection || line.rfind("    ", 0) != 0) continue;
    testing::ShellExample e;
    const std::string command = line.substr(4);
    e.command = command;
    // The match refers into `command`, which outlives it.
    std::smatch m;
    if (std::regex_match(command, m, withCode)) {
      e.command = m[1].str();
      e.exitCode = std::stoi(m[2].str());
    }
    examples.push_back(e);
  }
  return examples;
}

TEST(ReadmeExamples, RunAsWrittenInAFreshFolder) {
  const std::vector<testing::ShellExample> examples = readmeExamples();
  ASSERT_FALSE(examples.empty()) << "no examples found under \"## Usage by example\" in README.md";
  testing::TempDir scratch;
  testing::ShellExampleOptions options;
  options.folder = scratch.path();
  options.typedPhrase = kTypedPhrase;
  testing::runShellExamples(examples, options);
}

}  // namespace
}  // namespace vexlor
