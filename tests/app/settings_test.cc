// The settings variable VEXLOR: keywords as plain substrings, and what the
// user sees of them in a run.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "engine/vexlor.h"
#include "support/container_layout.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

struct SettingsCase {
  const char* value;
  int verbose, showDots, shortNames;
  std::int32_t keyIterations;
};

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
    auto v = std::make_unique<Vexlor>();
    v->applySettings(c.value);
    EXPECT_EQ(v->settings.verbose, c.verbose);
    EXPECT_EQ(v->settings.showDots, c.showDots);
    EXPECT_EQ(v->settings.shortNames, c.shortNames);
    EXPECT_EQ(v->settings.keyIterations, c.keyIterations);
  }
}

TEST(ApplySettings, AValueWithoutAKeywordClearsEarlierSettings) {
  auto v = std::make_unique<Vexlor>();
  v->applySettings("verbose,nodots,shortnames");
  v->applySettings("plain");
  EXPECT_EQ(v->settings.verbose, 0);
  EXPECT_EQ(v->settings.showDots, 1);
  EXPECT_EQ(v->settings.shortNames, 0);
}

// --- in a run ------------------------------------------------------------

std::uint32_t headerIterations(const std::string& container) {
  const std::vector<std::uint8_t> bytes = testing::readFile(container);
  if (bytes.size() < testing::kIterationsAt + 4) return 0;
  return testing::readU32(bytes, testing::kIterationsAt);
}

TEST(SettingsVariable, PresetIterationCountIsStoredInTheHeader) {
  testing::TempDir dir;
  testing::writeText(dir.file("doc.txt"), "some text\n");
  for (const auto& [value, expected] :
       std::vector<std::pair<std::string, std::uint32_t>>{{"keyiter:1000", 1000}, {"nodots keyiter:7", 100}}) {
    SCOPED_TRACE(value);
    testing::RunOptions o;
    o.cwd = dir.path();
    o.env["VEXLOR"] = value;
    ASSERT_EQ(testing::runVexlor({"-q", "-f", "-k", "pp", "doc.txt", "doc.vlk"}, o).exitCode, 0);
    EXPECT_EQ(headerIterations(dir.file("doc.vlk")), expected);
  }
}

TEST(SettingsVariable, VerboseShowsTheLogLinesAndOnlyThen) {
  testing::TempDir dir;
  testing::writeText(dir.file("doc.txt"), "some text\n");
  testing::RunOptions o;
  o.cwd = dir.path();
  o.env["VEXLOR"] = "keyiter:100";
  const testing::RunResult plain = testing::runVexlor({"-c", "doc.txt"}, o);
  o.env["VEXLOR"] = "keyiter:100,noverbose";
  const testing::RunResult verbose = testing::runVexlor({"-c", "doc.txt"}, o);
  ASSERT_EQ(plain.exitCode, 0);
  ASSERT_EQ(verbose.exitCode, 0);

  const std::string nameLines =
      "infile.fullname doc.txt\n"
      "       path     \n"
      "       base     doc\n"
      "       ext      .txt\n";
  EXPECT_NE(verbose.out.find(nameLines), std::string::npos) << verbose.out;
  EXPECT_EQ(plain.out.find("infile.fullname"), std::string::npos) << plain.out;
  // The digest line is the same either way.
  const std::string digest = testing::lines(plain.out).back();
  EXPECT_NE(verbose.out.find(digest), std::string::npos);
}

}  // namespace
}  // namespace vexlor
