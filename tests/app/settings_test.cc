// The settings variable VEXLOR: keywords as plain substrings, and what the
// user sees of them in a run.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "cli/vexlor.h"
#include "support/console_engine.h"
#include "support/container_layout.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

// Checks the handling of the settings text at two levels. The first tests call applySettings
// inside the test process and compare the fields it leaves behind, with a new engine for each
// table row so that no row inherits from another. The later ones put such text into the
// environment of a run of the program and judge by its exit code, its output and the iteration
// count in the container it wrote. Runs within one test share a scratch folder, so a container
// written for one case is still there for the next.
struct SettingsCase {
  const char* value;
  int verbose, showDots, shortNames;
  std::int32_t keyIterations;
};

// A keyIterations of 0 means no keyword was found, as in "keyiter :2000", where the space before
// the colon breaks the match. Once "keyiter:" matches, the result is at least 100: 50, a negative
// number and no number at all give 100. Spaces and a plus sign before the digits are accepted and
// text after them is ignored, so "keyiter:  +2500x" gives 2500.
const SettingsCase kSettingsCases[] = {
    {"", 0, 1, 0, 0},
    {"hello world", 0, 1, 0, 0},
    {"verbose", 1, 1, 0, 0},
    {"noverbose", 1, 1, 0, 0},
    {"VERBOSE,NODOTS", 0, 1, 0, 0},
    {"nodots,shortnames", 0, 0, 1, 0},
    {"nodots shortnames", 0, 0, 1, 0},
    {"shortnamesnodots", 0, 0, 1, 0},
    {"keyiter:50", 0, 1, 0, 100},
    {"keyiter:99", 0, 1, 0, 100},
    {"keyiter:100", 0, 1, 0, 100},
    {"keyiter:abc", 0, 1, 0, 100},
    {"keyiter:", 0, 1, 0, 100},
    {"keyiter:-4000", 0, 1, 0, 100},
    {"keyiter:500000,nodots", 0, 0, 0, 500000},
    {"keyiter:  +2500x", 0, 1, 0, 2500},
    {"verbose keyiter:1234567", 1, 1, 0, 1234567},
    {"keyiter :2000", 0, 1, 0, 0},
    // Beyond the field: held at its largest value rather than wrapped.
    {"keyiter:99999999999", 0, 1, 0, INT32_MAX},
};

TEST(ApplySettings, KeywordsAreCaseSensitiveSubstringsAnywhere) {
  for (const SettingsCase& c : kSettingsCases) {
    SCOPED_TRACE(c.value);
    auto v = std::make_unique<testing::ConsoleVexlor>();
    v->applySettings(c.value);
    EXPECT_EQ(v->settings.verbose, c.verbose);
    EXPECT_EQ(v->settings.showDots, c.showDots);
    EXPECT_EQ(v->settings.shortNames, c.shortNames);
    EXPECT_EQ(v->settings.keyIterations, c.keyIterations);
  }
}

// Each call starts from the defaults instead of adding to the last one: "plain" matches no
// keyword, yet showDots returns to 1 and the other two to 0.
TEST(ApplySettings, AValueWithoutAKeywordClearsEarlierSettings) {
  auto v = std::make_unique<testing::ConsoleVexlor>();
  v->applySettings("verbose,nodots,shortnames");
  v->applySettings("plain");
  EXPECT_EQ(v->settings.verbose, 0);
  EXPECT_EQ(v->settings.showDots, 1);
  EXPECT_EQ(v->settings.shortNames, 0);
}

// threads:N takes 1 to 64; anything else leaves the choice to the CPUs, and
// says so, so that a mistyped count is not silently a different speed.
TEST(ApplySettings, ThreadCountIsTakenOnlyWithinItsRange) {
  // A count of 0 comes both from no keyword and from a rejected one, so the warned column is what
  // tells "" from "threads:0".
  const struct {
    const char* value;
    int threads;
    bool warned;
  } cases[] = {
      {"", 0, false},          {"threads:1", 1, false},    {"verbose,threads:8", 8, false},
      {"threads:64", 64, false}, {"threads:0", 0, true},   {"threads:65", 0, true},
      {"threads:-2", 0, true}, {"threads:", 0, true},      {"threads:many", 0, true},
      {"threads:99999999999999999999", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto v = std::make_unique<testing::ConsoleVexlor>();
    ::testing::internal::CaptureStdout();
    // The warning is printed during this call, so the capture has to be running before it.
    v->applySettings(c.value);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(v->settings.threads, c.threads);
    EXPECT_EQ(out.find("warning: threads: wants a number from 1 to 64") != std::string::npos, c.warned) << out;
  }
}

// --- in a run ------------------------------------------------------------

std::uint32_t headerIterations(const std::string& container) {
  const std::vector<std::uint8_t> bytes = testing::readFile(container);
  // A file too short to hold the four-byte field reads as 0, a count no case expects, so a
  // truncated container fails the comparison.
  if (bytes.size() < testing::kIterationsAt + 4) return 0;
  return testing::readU32(bytes, testing::kIterationsAt);
}

// The count that reaches the header, and the one line that says so whenever
// it is not the number the value gave.  With -q nothing else is printed.
TEST(SettingsVariable, PresetIterationCountIsStoredInTheHeaderAndAnyChangeAnnounced) {
  testing::TempDir dir;
  testing::writeText(dir.file("doc.txt"), "some text\n");
  const std::string raised = "; new containers get 100 key iterations\n";
  // An empty out demands silence, not just the absence of a warning. In "keyiter:- 5" the space
  // parts the sign from the digit, so it counts as no number, while "keyiter:-5" is a number below
  // 100.
  const struct {
    const char* value;
    std::uint32_t stored;
    std::string out;
  } cases[] = {
      {"keyiter:1000", 1000, ""},
      {"keyiter:100", 100, ""},
      {"keyiter:  +150x", 150, ""},
      {"nodots keyiter:7", 100, "warning: keyiter:7 is below 100" + raised},
      {"keyiter:99", 100, "warning: keyiter:99 is below 100" + raised},
      {"keyiter:0", 100, "warning: keyiter:0 is below 100" + raised},
      {"keyiter:-5", 100, "warning: keyiter:-5 is below 100" + raised},
      {"keyiter:abc", 100, "warning: keyiter: is not followed by a number" + raised},
      {"keyiter:", 100, "warning: keyiter: is not followed by a number" + raised},
      {"shortnames keyiter:- 5", 100, "warning: keyiter: is not followed by a number" + raised},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    testing::RunOptions o;
    o.cwd = dir.path();
    o.env["VEXLOR"] = c.value;
    // The cases all write doc.vlk, so -f is needed from the second one on; -k supplies the phrase
    // without a prompt.
    const auto r = testing::runVexlor({"-q", "-f", "-k", "pp", "doc.txt", "doc.vlk"}, o);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(headerIterations(dir.file("doc.vlk")), c.stored);
  }
}

// Every run reads the setting, so every run warns, before anything else it
// prints; a count beyond the field is held at its largest value.
TEST(SettingsVariable, WarningComesFirstInAnyRun) {
  testing::TempDir dir;
  testing::writeText(dir.file("doc.txt"), "some text\n");
  // The two large values differ in kind: 99999999999 overflows 32 bits but fits in 64, while the
  // 30-digit one overflows both. They must end at the same limit.
  const struct {
    const char* value;
    std::string warning;
  } cases[] = {
      {"keyiter:x", "warning: keyiter: is not followed by a number; new containers get 100 key iterations\n"},
      {"keyiter:99999999999",
       "warning: keyiter: value above 2147483647; new containers get 2147483647 key iterations\n"},
      {"keyiter:123456789012345678901234567890",
       "warning: keyiter: value above 2147483647; new containers get 2147483647 key iterations\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    testing::RunOptions o;
    o.cwd = dir.path();
    o.env["VEXLOR"] = c.value;
    const auto r = testing::runVexlor({"-c", "doc.txt"}, o);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // rfind from position 0 matches only at the very start, so this is a prefix test. It must stop
    // the test on failure, because substr below throws if the output is shorter than the warning.
    ASSERT_EQ(r.out.rfind(c.warning, 0), 0u) << r.out;
    const auto rest = testing::lines(r.out.substr(c.warning.size()));
    EXPECT_EQ(rest, std::vector<std::string>{"4D93D51945B88325C213640EF59FC50B"}) << "the digest line alone";
  }
}

// Both runs use keyiter:100, the lowest count taken without a warning, so the outputs differ only
// by the verbose keyword.
TEST(SettingsVariable, VerboseShowsTheLogLinesAndOnlyThen) {
  testing::TempDir dir;
  testing::writeText(dir.file("doc.txt"), "some text\n");
  testing::RunOptions o;
  o.cwd = dir.path();
  o.env["VEXLOR"] = "keyiter:100";
  const testing::RunResult plain = testing::runVexlor({"-c", "doc.txt"}, o);
  // "noverbose" contains "verbose" and therefore turns the log on.
  o.env["VEXLOR"] = "keyiter:100,noverbose";
  const testing::RunResult verbose = testing::runVexlor({"-c", "doc.txt"}, o);
  ASSERT_EQ(plain.exitCode, 0);
  ASSERT_EQ(verbose.exitCode, 0);

  // The path line ends in blanks because doc.txt is given without a folder.
  const std::string nameLines =
      "infile.fullname doc.txt\n"
      "       path     \n"
      "       base     doc\n"
      "       ext      .txt\n";
  EXPECT_NE(verbose.out.find(nameLines), std::string::npos) << verbose.out;
  EXPECT_EQ(plain.out.find("infile.fullname"), std::string::npos) << plain.out;
  // The digest line is the same either way.
  const std::string digest = testing::lines(plain.out).back();
  // Searched for rather than compared, since the log lines share the output with the digest.
  EXPECT_NE(verbose.out.find(digest), std::string::npos);
}

}  // namespace
}  // namespace vexlor
