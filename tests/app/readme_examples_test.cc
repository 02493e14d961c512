// The README's "Usage by example" against the program: every example command
// (the indented lines of that section) runs as written, in order, in one
// shell in a scratch folder, on a terminal where the pass phrase is typed
// when it is asked for, and ends with the exit code the README gives it
// ("# exit code N" at the end of its line, else 0).  An example that stops
// at the overwrite question does not work as written.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

constexpr const char* kShell = "/bin/sh";
// The phrase the README tells the reader to type.
const std::string kTypedPhrase = "my pass phrase";

// The last part of a long transcript, enough to see what went wrong.
std::string lastPart(const std::string& text) { return text.size() > 1500 ? "..." + text.substr(text.size() - 1500) : text; }

struct Example {
  std::string command;
  int exitCode = 0;
};

std::vector<Example> readmeExamples() {
  const auto text = testing::split(testing::readText(testing::dataPath("../../README.md")), '\n');
  static const std::regex withCode(R"(^(.*\S)\s+# exit code ([0-9]+)$)");
  std::vector<Example> examples;
  bool inSection = false;
  for (const std::string& line : text) {
    if (line.rfind("## ", 0) == 0) {
      inSection = line == "## Usage by example";
      continue;
    }
    if (!inSection || line.rfind("    ", 0) != 0) continue;
    Example e;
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
  const std::vector<Example> examples = readmeExamples();
  ASSERT_FALSE(examples.empty()) << "no examples found under \"## Usage by example\" in README.md";

  testing::TempDir scratch;
  testing::TempDir scripts;
  std::string script;
  for (std::size_t k = 0; k < examples.size(); ++k) {
    script += examples[k].command + "\necho \"[example " + std::to_string(k) + " ended: $?]\"\n";
  }
  testing::writeText(scripts.file("examples.sh"), script);

  // `vexlor ... | head` relies on the default action of SIGPIPE, which an
  // ignored signal would hand down to the shell and the program.
  signal(SIGPIPE, SIG_DFL);
  const char* path = std::getenv("PATH");
  const std::string buildDir = std::filesystem::path(VEXLOR_BINARY).parent_path().string();
  testing::PtySession shell({scripts.file("examples.sh")}, scratch.path(),
                            {{"PATH", buildDir + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                             {"HOME", scratch.path()},
                             {"TMPDIR", scratch.path()}},
                            kShell);

  static const std::regex ended(R"(\[example ([0-9]+) ended: ([0-9]+)\])");
  const std::string prompts[] = {"please enter encryption key", "please enter decryption key",
                                 "Please type the key again"};
  std::size_t seen = 0;  // what has been answered or checked
  for (std::size_t k = 0; k < examples.size(); ++k) {
    SCOPED_TRACE(examples[k].command);
    const std::string end = "[example " + std::to_string(k) + " ended: ";
    const long long deadline = testing::monotonicMillis() + 120000;
    for (;;) {
      shell.waitFor(end, 50);
      const std::string& out = shell.output();
      const std::size_t done = out.find(end, seen);
      std::size_t prompt = std::string::npos;
      for (const std::string& p : prompts) prompt = std::min(prompt, out.find(p, seen));
      const std::size_t question = out.find("? [y]es, [n]o:", seen);
      if (question != std::string::npos && question < done) {
        ADD_FAILURE() << "the example asks before replacing a file:\n" << lastPart(out.substr(seen));
        shell.type("n");
        seen = question + 1;
      } else if (prompt != std::string::npos && prompt < done) {
        shell.type(kTypedPhrase + "\r");
        seen = prompt + 1;
      } else if (done != std::string::npos) {
        std::smatch m;
        const std::string tail = out.substr(done);
        // Until the whole line has come, there is nothing to read.
        if (!std::regex_search(tail, m, ended) || m.position(0) != 0) continue;
        EXPECT_EQ(std::stoi(m[2].str()), examples[k].exitCode) << lastPart(out.substr(seen, done - seen));
        seen = done + static_cast<std::size_t>(m.length(0));
        break;
      }
      ASSERT_LT(testing::monotonicMillis(), deadline) << "no end in sight:\n" << lastPart(out.substr(seen));
    }
  }
  EXPECT_EQ(shell.wait(), 0) << lastPart(shell.output().substr(seen));
}

}  // namespace
}  // namespace vexlor
