// The manual page's example commands against the program: every line of the
// example blocks (.EX to .EE) of STREAMS, SELF TESTS and EXAMPLES runs as
// written, in the order of the page, in one shell in a scratch folder that
// holds the files the examples name.  The pass phrase is typed where the
// program asks for it, and only there; every example ends with 0.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/shell_examples.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

// The phrase of the examples, typed at the prompt and held in $P.
const std::string kPhrase = "my pass phrase";

const std::set<std::string> kSectionsWithCommands = {"STREAMS", "SELF TESTS", "EXAMPLES"};

// The memory self test takes one to two minutes; MemoryTestCommand runs this
// very command on a terminal.
const std::string kRunElsewhere = "vexlor -memtest";

// The files the examples take for granted.
const char* const kFixture =
    "mkdir dir && echo 'in a folder' > dir/inner.txt\n"
    "printf '%s\\n' \"$P\" > key\n"
    "echo 'quarterly figures' > report.pdf\n"
    "echo 'not really a zip' > secret.zip\n"
    "head -c 100000 /dev/urandom > image.iso\n"
    "echo 'not really a photo' > photo.jpg\n"
    "echo 'a first draft' > draft1.txt && echo 'a second draft' > draft2.txt\n"
    "printf 'b,2\\na,1\\n' > data.csv && vexlor -e -q -kf key data.csv && rm data.csv";

// The page's text of one line as the reader sees it; unknown escapes fail.
std::string unescaped(const std::string& line) {
  static const std::vector<std::pair<std::string, std::string>> kEscapes = {
      {"\\-", "-"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\e", "\\"}, {"\\&", ""}};
  std::string out;
  for (std::size_t i = 0; i < line.size();) {
    bool known = false;
    for (const auto& [escape, text] : kEscapes) {
      if (line.compare(i, escape.size(), escape) == 0) {
        out += text;
        i += escape.size();
        known = true;
        break;
      }
    }
    if (known) continue;
    EXPECT_NE(line[i], '\\') << "an escape this test does not know: " << line;
    out += line[i++];
  }
  return out;
}

std::string sectionName(const std::string& line) {
  std::string name = line.substr(4);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  return name;
}

std::vector<std::string> manualCommands() {
  const auto page = testing::split(testing::readText(testing::dataPath("../../docs/vexlor.1")), '\n');
  std::vector<std::string> commands;
  std::string section;
  bool inExample = false;
  for (const std::string& line : page) {
    if (line.rfind(".SH ", 0) == 0) section = sectionName(line);
    if (line == ".EX" || line == ".EE") {
      inExample = line == ".EX";
      continue;
    }
    if (inExample && kSectionsWithCommands.count(section) != 0) commands.push_back(unescaped(line));
  }
  return commands;
}

TEST(ManualExamples, RunAsWrittenInAFolderWithTheirFiles) {
  std::vector<testing::ShellExample> examples;
  int elsewhere = 0;
  for (const std::string& command : manualCommands()) {
    if (command == kRunElsewhere) {
      ++elsewhere;
      continue;
    }
    examples.push_back({command, 0});
  }
  ASSERT_FALSE(examples.empty()) << "no example blocks in STREAMS, SELF TESTS and EXAMPLES of docs/vexlor.1";
  EXPECT_EQ(elsewhere, 1) << kRunElsewhere << " is no longer an example of its own";

  testing::TempDir scratch;
  testing::ShellExampleOptions options;
  options.folder = scratch.path();
  options.setup = kFixture;
  options.env = {{"P", kPhrase}};
  options.typedPhrase = kPhrase;
  testing::runShellExamples(examples, options);
}

}  // namespace
}  // namespace vexlor
