// The table of the program's options against every place that names them:
// the --help summary the program prints from it, the manual page and the two
// shell completions, which are written by hand.  An option added to one and
// not to the others fails here.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/options.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

using Names = std::set<std::string>;

std::string sourceFile(const std::string& name) { return testing::readText(testing::dataPath("../../" + name)); }

Names allSpellings() {
  Names names;
  for (const ProgramOption& option : programOptions()) {
    names.insert(option.spelling);
    if (option.alias != nullptr) names.insert(option.alias);
  }
  return names;
}

Names allKeywords() {
  Names names;
  for (const SettingKeyword& k : settingKeywords()) names.insert(k.keyword);
  return names;
}

// "-remove, -rm file...": how --help and the manual's tag write an option.
std::string written(const ProgramOption& option) {
  std::string text = option.spelling;
  if (option.alias != nullptr) text += std::string(", ") + option.alias;
  if (option.argument[0] != '\0') text += std::string(" ") + option.argument;
  return text;
}

// The lines of --help that have a left column, by that column: "  -e   help".
std::map<std::string, std::string> summaryEntries() {
  const testing::RunResult r = testing::runVexlor({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  std::map<std::string, std::string> entries;
  static const std::regex entry(R"(^  (\S.*?)  +(\S.*)$)");
  for (const std::string& line : testing::lines(r.out)) {
    std::smatch m;
    if (std::regex_match(line, m, entry)) {
      EXPECT_EQ(entries.count(m[1].str()), 0u) << "twice: " << line;
      entries[m[1].str()] = m[2].str();
    }
  }
  return entries;
}

TEST(OptionTable, EveryOptionAndSettingHasItsLineInTheSummaryAndNoOtherDoes) {
  std::map<std::string, std::string> entries = summaryEntries();
  for (const ProgramOption& option : programOptions()) {
    SCOPED_TRACE(option.spelling);
    ASSERT_EQ(entries.count(written(option)), 1u);
    EXPECT_EQ(entries[written(option)], option.help);
    entries.erase(written(option));
  }
  for (const SettingKeyword& k : settingKeywords()) {
    const std::string left = std::string(k.keyword) + k.argument;
    ASSERT_EQ(entries.count(left), 1u) << left;
    EXPECT_EQ(entries[left], k.help);
    entries.erase(left);
  }
  // What is left: the names line and the exit codes.
  Names rest;
  for (const auto& [left, help] : entries) rest.insert(left);
  EXPECT_EQ(rest, (Names{"-", "0", "1"}));
}

TEST(OptionTable, SpellingsAreOneEach) {
  std::vector<std::string> spellings;
  for (const ProgramOption& option : programOptions()) {
    spellings.push_back(option.spelling);
    if (option.alias != nullptr) spellings.push_back(option.alias);
    EXPECT_EQ(findProgramOption(option.spelling), &option);
    if (option.alias != nullptr) {
      EXPECT_EQ(findProgramOption(option.alias), &option);
    }
    const bool setsSomething = option.kind == OptionKind::function || option.kind == OptionKind::modifier;
    EXPECT_EQ(option.apply != nullptr, setsSomething) << option.spelling;
  }
  EXPECT_EQ(Names(spellings.begin(), spellings.end()).size(), spellings.size());
  EXPECT_EQ(findProgramOption("-x"), nullptr);
  EXPECT_EQ(findProgramOption("-E"), nullptr);
}

// --- the manual page ----------------------------------------------------

// A line of the page as the reader sees it: macro arguments joined, quotes,
// font changes and the escaped hyphen undone.  ".BI \-k " phrase"" reads
// "-k phrase".
std::string shownText(std::string line) {
  line = line.substr(line.find(' ') + 1);
  static const std::regex fonts(R"(\\f[BIRP])");
  line = std::regex_replace(line, fonts, "");
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else if (line[i] == ' ' && !quoted) {
      continue;  // macro arguments are set without a blank between them
    } else if (line.compare(i, 2, "\\-") == 0) {
      out += '-';
      ++i;
    } else {
      out += line[i];
    }
  }
  return out;
}

// Words that look like options, in a line of the page as written.
Names optionWords(const std::string& line) {
  Names words;
  static const std::regex word(R"((^|[\s"(])((\\-){1,2}[A-Za-z][A-Za-z0-9]*(\\-[A-Za-z0-9]+)*))");
  for (auto it = std::sregex_iterator(line.begin(), line.end(), word); it != std::sregex_iterator(); ++it) {
    words.insert(std::regex_replace((*it)[2].str(), std::regex(R"(\\-)"), "-"));
  }
  return words;
}

// The options a tag heads with: "-remove, -rm file..." gives both;
// "--fail-fast" is one word.
Names taggedOptions(const std::string& shown) {
  static const std::regex head(R"(^(--?[A-Za-z][A-Za-z0-9]*(?:-[A-Za-z0-9]+)*)(, (--?[A-Za-z][A-Za-z0-9]*))?)");
  std::smatch m;
  if (!std::regex_search(shown, m, head)) return {};
  Names words = {m[1].str()};
  if (m[3].matched) words.insert(m[3].str());
  return words;
}

struct ManualPage {
  Names synopsisWords;                      // option words of SYNOPSIS
  std::map<std::string, std::string> tags;  // option -> the tag it heads, as shown
  Names settingTags;                        // the tags of the list under VEXLOR
};

ManualPage readManual() {
  const auto lines = testing::split(sourceFile("docs/vexlor.1"), '\n');
  ManualPage page;
  std::string section;
  bool indented = false;  // between .RS and .RE
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind(".SH ", 0) == 0) section = line.substr(4);
    if (line == ".RS" || line == ".RE") indented = line == ".RS";
    if (section == "SYNOPSIS") {
      for (const std::string& w : optionWords(line)) page.synopsisWords.insert(w);
    }
    if (line != ".TP" || i + 1 == lines.size()) continue;
    const std::string shown = shownText(lines[i + 1]);
    if (section == "ENVIRONMENT" && indented) page.settingTags.insert(shown);
    for (const std::string& w : taggedOptions(shown)) {
      EXPECT_EQ(page.tags.count(w), 0u) << "two paragraphs for " << w;
      page.tags[w] = shown;
    }
  }
  return page;
}

TEST(OptionTable, TheManualNamesEveryOptionAndNoOther) {
  const ManualPage page = readManual();
  Names named = page.synopsisWords;
  for (const auto& [option, tag] : page.tags) named.insert(option);
  EXPECT_EQ(named, allSpellings());
  // A tagged paragraph heads with the option as --help writes it.
  for (const ProgramOption& option : programOptions()) {
    const auto tag = page.tags.find(option.spelling);
    if (tag != page.tags.end()) {
      EXPECT_EQ(tag->second, written(option));
    }
  }
}

TEST(OptionTable, TheManualNamesEverySettingAndNoOther) {
  Names keywords;
  for (const std::string& tag : readManual().settingTags) {
    const std::size_t colon = tag.find(':');
    keywords.insert(colon == std::string::npos ? tag : tag.substr(0, colon + 1));
  }
  EXPECT_EQ(keywords, allKeywords());
}

// --- the shell completions ----------------------------------------------

Names matches(const std::string& text, const std::regex& pattern, const std::regex& separator) {
  Names found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    const std::string group = (*it)[1].str();
    for (auto w = std::sregex_token_iterator(group.begin(), group.end(), separator, -1);
         w != std::sregex_token_iterator(); ++w) {
      if (!w->str().empty()) found.insert(w->str());
    }
  }
  return found;
}

TEST(OptionTable, TheBashCompletionOffersAndReadsEveryOption) {
  const std::string script = sourceFile("completions/vexlor.bash");
  // local offer='-e -d ...' and offer+=' -selftest ...'
  const Names offered = matches(script, std::regex(R"(offer\+?='([^']*)')"), std::regex(" "));
  EXPECT_EQ(offered, allSpellings());
  // The patterns of the case statements that read the words before the cursor.
  const Names read = matches(script, std::regex(R"(\n\s*(-[^\s)][^)\n]*)\))"), std::regex(R"(\s*\|\s*)"));
  EXPECT_EQ(read, allSpellings());
}

TEST(OptionTable, TheZshCompletionDescribesEveryOptionAndSetting) {
  const std::string script = sourceFile("completions/_vexlor");
  // '-e:encrypt infile into a container'
  EXPECT_EQ(matches(script, std::regex(R"(\n\s*'(-[^:']+):)"), std::regex(" ")), allSpellings());
  // 'verbose:print ...' and 'keyiter\::derive ...'
  Names keywords = matches(script, std::regex(R"(\n\s*'([a-z]+(\\:)?):)"), std::regex(" "));
  Names unescaped;
  for (const std::string& k : keywords) unescaped.insert(std::regex_replace(k, std::regex(R"(\\:)"), ":"));
  EXPECT_EQ(unescaped, allKeywords());
}

}  // namespace
}  // namespace vexlor
