// What a user gets from `cmake --install` and from the Debian package: the
// binary, the manual page and the documents in their places, and a binary
// that works from there.  Both install from this build tree into scratch
// directories; neither needs root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

namespace fs = std::filesystem;
using testing::runVexlor;
using testing::TempDir;

// The binary is built at the top of the build tree.
const fs::path kBuildDir = fs::path(VEXLOR_BINARY).parent_path();

std::string cacheEntry(const std::string& name) {
  std::ifstream in(kBuildDir / "CMakeCache.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + ":", 0) == 0) return line.substr(line.find('=') + 1);
  }
  return "";
}

std::string onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  for (const std::string& dir : testing::split(path != nullptr ? path : "", ':')) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

testing::RunResult runTool(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env = {}) {
  testing::RunOptions options;
  options.program = program;
  options.env = env;
  return runVexlor(args, options);
}

// The layout under a prefix (/usr in the package), and the installed binary
// and manual page at work.
void checkInstalledTree(const fs::path& prefix) {
  const fs::path binary = prefix / "bin/vexlor";
  const fs::path manual = prefix / "share/man/man1/vexlor.1";
  for (const fs::path& file : {binary, manual, prefix / "share/doc/vexlor/README.md",
                               prefix / "share/doc/vexlor/docs/format.md"}) {
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  }
  ASSERT_EQ(access(binary.c_str(), X_OK), 0) << binary;
  EXPECT_EQ(testing::readText(manual.string()), testing::readText(testing::dataPath("../../docs/vexlor.1")));

  TempDir work;
  testing::writeText(work.file("a.txt"), "installed and working\n");
  testing::RunOptions options;
  options.program = binary.string();
  options.cwd = work.path();
  options.env["VEXLOR"] = "keyiter:100";
  auto r = runVexlor({"-e", "-k", "installed", "a.txt"}, options);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  r = runVexlor({"-d", "-k", "installed", "a.txt.vlk", "b.txt"}, options);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(testing::readText(work.file("b.txt")), "installed and working\n");

  if (const std::string man = onPath("man"); !man.empty()) {
    r = runTool(man, {"-l", manual.string()}, {{"MANWIDTH", "80"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Formatter complaints; other noise (a missing locale) is not the page's.
    EXPECT_EQ(r.err.find("troff"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("SECURITY"), std::string::npos) << r.out.substr(0, 2000);
  }
}

TEST(Install, PutsBinaryManualAndDocumentsUnderThePrefix) {
  const std::string cmake = cacheEntry("CMAKE_COMMAND");
  ASSERT_FALSE(cmake.empty()) << "no CMAKE_COMMAND in " << kBuildDir / "CMakeCache.txt";
  TempDir dir;
  const auto r = runTool(cmake, {"--install", kBuildDir.string(), "--prefix", dir.file("prefix")});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  checkInstalledTree(dir.file("prefix"));
}

TEST(DebianPackage, BuildsAndItsContentsRun) {
  const std::string dpkgDeb = onPath("dpkg-deb");
  if (dpkgDeb.empty()) GTEST_SKIP() << "dpkg-deb is not installed";
  const std::string cpack = cacheEntry("CMAKE_CPACK_COMMAND");
  ASSERT_FALSE(cpack.empty()) << "no CMAKE_CPACK_COMMAND in " << kBuildDir / "CMakeCache.txt";

  TempDir dir;
  auto r = runTool(cpack, {"--config", (kBuildDir / "CPackConfig.cmake").string(), "-G", "DEB", "-B",
                           dir.file("out")});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<fs::path> debs;
  for (const auto& entry : fs::directory_iterator(dir.file("out"))) {
    if (entry.path().extension() == ".deb") debs.push_back(entry.path());
  }
  ASSERT_EQ(debs.size(), 1u) << r.out;
  const std::string deb = debs[0].string();

  // The package carries the version the program announces itself.
  const auto help = runVexlor({});
  std::smatch version;
  ASSERT_TRUE(std::regex_search(help.out, version, std::regex("Version ([0-9.]+) of"))) << help.out;
  const struct {
    const char* field;
    std::string value;
  } fields[] = {{"Package", "vexlor"}, {"Version", version[1].str()}};
  for (const auto& f : fields) {
    r = runTool(dpkgDeb, {"-f", deb, f.field});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, f.value + "\n") << f.field;
  }
  if (const std::string dpkg = onPath("dpkg"); !dpkg.empty()) {
    const auto arch = runTool(dpkg, {"--print-architecture"});
    r = runTool(dpkgDeb, {"-f", deb, "Architecture"});
    EXPECT_EQ(r.out, arch.out);
  }
  r = runTool(dpkgDeb, {"-f", deb, "Depends"});
  EXPECT_NE(r.out.find("libc6"), std::string::npos) << r.out;

  r = runTool(dpkgDeb, {"-x", deb, dir.file("root")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  checkInstalledTree(dir.file("root/usr"));
}

}  // namespace
}  // namespace vexlor
