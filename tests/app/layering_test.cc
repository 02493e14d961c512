// The layers of the source tree, read from its #include lines, bottom up:
// the platform services; crypto; the format, keys and wipe; the streams
// every run over records shares (stream); recovery; the output file (file);
// the library's calls (lib); the command line's run of one input (cli); the
// self test and the runs over many inputs (batch); the front end (app) on
// top.  A file may include its own folder and the layers below it, never a
// layer above or beside it, with one exception: the format's layout depends
// on nothing, so the crypto kernels take the block layout from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vexlor {
namespace {

namespace fs = std::filesystem;

// "vexlor" holds the headers the build generates (the version), which
// include nothing.
const std::map<std::string, int> kLayer = {
    {"vexlor", -1}, {"platform", 0}, {"crypto", 1}, {"format", 2}, {"keys", 2},     {"wipe", 2},
    {"stream", 3},  {"recovery", 4}, {"file", 5},   {"lib", 6},    {"cli", 7},      {"selftest", 8},
    {"batch", 8},   {"app", 9},
};

// The one include allowed against the order.
bool allowedAcross(const std::string& target) { return target == "format/layout.h"; }

struct Include {
  std::string file;    // relative to src/
  std::string target;  // as written
};

std::vector<fs::path> sources() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(VEXLOR_SOURCE_DIR "/src")) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".h" || ext == ".cc")) files.push_back(entry.path());
  }
  return files;
}

std::string text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string folderOf(const std::string& relative) { return relative.substr(0, relative.find('/')); }

TEST(Layering, EveryFolderIsALayer) {
  std::set<std::string> folders;
  for (const auto& entry : fs::directory_iterator(VEXLOR_SOURCE_DIR "/src")) {
    if (entry.is_directory()) folders.insert(entry.path().filename().string());
  }
  for (const std::string& f : folders) {
    EXPECT_TRUE(kLayer.count(f) && f != "vexlor") << "src/" << f << " has no layer";
  }
}

TEST(Layering, NoIncludeRunsUpOrAcrossTheLayers) {
  const std::regex include(R"re(^\s*#\s*include\s+"(([a-z_]+)/[^"]+)")re");
  std::vector<std::string> wrong;
  int seen = 0;
  for (const fs::path& p : sources()) {
    const std::string relative = fs::relative(p, VEXLOR_SOURCE_DIR "/src").string();
    const std::string from = folderOf(relative);
    std::istringstream lines(text(p));
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      ++seen;
      const std::string to = m[2];
      if (to == from || allowedAcross(m[1])) continue;
      if (!kLayer.count(to) || kLayer.at(to) >= kLayer.at(from)) wrong.push_back(relative + ": " + line);
    }
  }
  EXPECT_GT(seen, 100) << "the #include lines were not found";
  for (const std::string& w : wrong) ADD_FAILURE() << w;
}

// The layout is what the crypto kernels may include from above: it must
// stay free of every other file of the tree.
TEST(Layering, TheLayoutIncludesNothingOfTheTree) {
  const std::regex include(R"re(^\s*#\s*include\s+")re");
  std::istringstream lines(text(VEXLOR_SOURCE_DIR "/src/format/layout.h"));
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_FALSE(std::regex_search(line, include)) << line;
    ++count;
  }
  EXPECT_GT(count, 10) << "src/format/layout.h was not read";
}

// The run's operations are defined in cli; the front end defines only the
// entry points that read the command line and the settings.
TEST(Layering, RunMembersAreDefinedInTheRun) {
  const std::set<std::string> frontEnd = {"parseCommandLine", "applySettings"};
  const std::regex definition(R"re(\bVexlor::(~?[A-Za-z0-9_]+)\s*\()re");
  for (const fs::path& p : sources()) {
    const std::string relative = fs::relative(p, VEXLOR_SOURCE_DIR "/src").string();
    const std::string folder = folderOf(relative);
    if (folder == "cli") continue;
    const std::string body = text(p);
    for (std::sregex_iterator it(body.begin(), body.end(), definition), end; it != end; ++it) {
      const std::string name = (*it)[1];
      EXPECT_TRUE(folder == "app" && frontEnd.count(name)) << relative << " defines Vexlor::" << name;
    }
  }
}

}  // namespace
}  // namespace vexlor
