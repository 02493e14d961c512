/*
 * Writes the examples into one script, with a numbered mark holding $? echoed after each, and
 * plays the user on the terminal that runs it. runShellExamples waits for the setup mark, then has
 * followExample take the examples in script order, typing answers until each mark shows. Both
 * share `seen`, an offset into the growing transcript that only moves forward, so text once
 * answered or checked is not matched again.
 */
#include "support/shell_examples.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "support/pty_session.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor::testing {
namespace {

constexpr const char* kShell = "/bin/sh";

// The last part of a long transcript, enough to see what went wrong.
std::string lastPart(const std::string& text) {
  return text.size() > 1500 ? "..." + text.substr(text.size() - 1500) : text;
}

std::string endMark(std::size_t k) { return "[example " + std::to_string(k) + " ended: "; }

// True for "-k x" and "-kf x" but not "-key x", as a space must follow the option, and for "cat f
// | A=1 vexlor -e", where settings may stand between the pipe and the program.
bool givesThePhraseItself(const std::string& command) {
  static const std::regex phraseOption(R"((^|\s)-kf?\s)");
  static const std::regex pipedIn(R"(\|\s*(\S+=\S+\s+)*vexlor\s)");
  return std::regex_search(command, phraseOption) || std::regex_search(command, pipedIn);
}

// Each echo stands on a line of its own right after the command, so $? is still that command's
// status.
std::string scriptOf(const std::vector<ShellExample>& examples, const std::string& setup) {
  std::string script = setup + "\necho \"[setup ended: $?]\"\n";
  for (std::size_t k = 0; k < examples.size(); ++k) {
    script += examples[k].command + "\necho \"" + endMark(k) + "$?]\"\n";
  }
  return script;
}

// Answers the prompts of example `k` until its end mark; false when the
// shell is stuck.  `seen`: how far the output has been answered or checked.
bool followExample(PtySession& shell, const ShellExample& example, std::size_t k, const std::string& phrase,
                   std::size_t& seen) {
  static const std::regex ended(R"(\[example ([0-9]+) ended: ([0-9]+)\])");
  static const std::string prompts[] = {"please enter encryption key", "please enter decryption key",
                                        "Please type the key again"};
  const std::string end = endMark(k);
  const long long deadline = monotonicMillis() + 120000;
  for (;;) {
    shell.waitFor(end, 50);
    const std::string& out = shell.output();
    const std::size_t done = out.find(end, seen);
    std::size_t prompt = std::string::npos;
    // npos is the largest size_t, so min() passes over prompts not found and keeps the earliest
    // one; for the same reason `< done` below holds while the end mark is still to come.
    for (const std::string& p : prompts) prompt = std::min(prompt, out.find(p, seen));
    const std::size_t question = out.find("? [y]es, [n]o:", seen);
    if (question != std::string::npos && question < done) {
      ADD_FAILURE() << "the example asks before replacing a file:\n" << lastPart(out.substr(seen));
      shell.type("n");
      seen = question + 1;
    } else if (prompt != std::string::npos && prompt < done) {
      if (givesThePhraseItself(example.command)) {
        ADD_FAILURE() << "the example gives the pass phrase, yet it is asked for:\n" << lastPart(out.substr(seen));
      }
      shell.type(phrase + "\r");
      // One past the start of this prompt: it is not answered twice, but the next one, even of the
      // same wording, still is.
      seen = prompt + 1;
    } else if (done != std::string::npos) {
      std::smatch m;
      const std::string tail = out.substr(done);
      // Until the whole line has come, there is nothing to read.
      if (!std::regex_search(tail, m, ended) || m.position(0) != 0) continue;
      // A wrong exit code is recorded without stopping, since the shell goes on to the next
      // example anyway.
      EXPECT_EQ(std::stoi(m[2].str()), example.exitCode) << lastPart(out.substr(seen, done - seen));
      seen = done + static_cast<std::size_t>(m.length(0));
      return true;
    }
    if (monotonicMillis() >= deadline) {
      ADD_FAILURE() << "no end in sight:\n" << lastPart(out.substr(seen));
      return false;
    }
  }
}

}  // namespace

void runShellExamples(const std::vector<ShellExample>& examples, const ShellExampleOptions& options) {
  TempDir scripts;
  writeText(scripts.file("examples.sh"), scriptOf(examples, options.setup));

  // `vexlor ... | head` relies on the default action of SIGPIPE, which an
  // ignored signal would hand down to the shell and the program.
  signal(SIGPIPE, SIG_DFL);
  const char* path = std::getenv("PATH");
  const std::string buildDir = std::filesystem::path(VEXLOR_BINARY).parent_path().string();
  std::map<std::string, std::string> env = options.env;
  env["PATH"] = buildDir + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  env["HOME"] = options.folder;
  env["TMPDIR"] = options.folder;
  PtySession shell({scripts.file("examples.sh")}, options.folder, env, kShell);

  // A setup that ends with another status does not print this mark, so the wait runs out and no
  // example is tried.
  ASSERT_TRUE(shell.waitFor("[setup ended: 0]", 30000)) << lastPart(shell.output());
  std::size_t seen = shell.output().find("[setup ended: 0]");
  for (std::size_t k = 0; k < examples.size(); ++k) {
    SCOPED_TRACE(examples[k].command);
    ASSERT_TRUE(followExample(shell, examples[k], k, options.typedPhrase, seen));
  }
  EXPECT_EQ(shell.wait(), 0) << lastPart(shell.output().substr(seen));
}

}  // namespace vexlor::testing
