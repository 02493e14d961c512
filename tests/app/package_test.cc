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

// Where zsh looks: Debian's zsh reads packaged completions from
// vendor-completions, and site-functions under any other prefix.
std::string zshCompletion(const std::string& prefix) {
  return prefix == "/usr" ? "/share/zsh/vendor-completions/_vexlor" : "/share/zsh/site-functions/_vexlor";
}

// docs/vexlor.1 as it reads once installed under `prefix`: the page of the
// source tree is written for /usr, and the install writes the lines that
// define its directories anew.
std::string manualFor(const std::string& prefix) {
  std::string page = testing::readText(testing::dataPath("../../docs/vexlor.1"));
  auto roff = [](std::string path) {
    std::string out;
    for (char c : path) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
  };
  const struct {
    std::string name, path;
  } strings[] = {{"vexlor-docdir", prefix + "/share/doc/vexlor"},
                 {"vexlor-bash-completion", prefix + "/share/bash-completion/completions/vexlor"},
                 {"vexlor-zsh-completion", prefix + zshCompletion(prefix)}};
  for (const auto& s : strings) {
    const std::string head = "\n.ds " + s.name + " ";
    const std::size_t at = page.find(head);
    EXPECT_NE(at, std::string::npos) << "no .ds " << s.name << " in docs/vexlor.1";
    if (at == std::string::npos) continue;
    const std::size_t end = page.find('\n', at + 1);
    page.replace(at + head.size(), end - at - head.size(), roff(s.path));
  }
  return page;
}

// The layout under `root`, and the installed binary and manual page at work.
// The files were installed for `prefix` (/usr in the package, which is
// unpacked elsewhere), and the manual must name the paths under it.
void checkInstalledTree(const fs::path& root, const std::string& prefix) {
  const fs::path binary = root / "bin/vexlor";
  const fs::path manual = root / "share/man/man1/vexlor.1";
  const fs::path bashCompletion = root / "share/bash-completion/completions/vexlor";
  const fs::path zshFile = root.string() + zshCompletion(prefix);
  for (const fs::path& file : {binary, manual, bashCompletion, zshFile, root / "share/doc/vexlor/README.md",
                               root / "share/doc/vexlor/docs/format.md"}) {
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  }
  ASSERT_EQ(access(binary.c_str(), X_OK), 0) << binary;
  EXPECT_EQ(testing::readText(manual.string()), manualFor(prefix));
  EXPECT_EQ(testing::readText(bashCompletion.string()),
            testing::readText(testing::dataPath("../../completions/vexlor.bash")));
  EXPECT_EQ(testing::readText(zshFile.string()), testing::readText(testing::dataPath("../../completions/_vexlor")));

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

    // What the reader sees: the files section and the references name the
    // places the files are in.  Wide enough that no path is broken.
    r = runTool(man, {"-l", manual.string()}, {{"MANWIDTH", "250"}});
    const std::size_t files = r.out.find("\nFILES\n");
    ASSERT_NE(files, std::string::npos) << r.out;
    const std::string filesSection = r.out.substr(files, r.out.find("\nDIAGNOSTICS\n") - files);
    for (const std::string& path : {prefix + "/share/doc/vexlor/docs/format.md",
                                    prefix + "/share/bash-completion/completions/vexlor",
                                    prefix + zshCompletion(prefix)}) {
      EXPECT_NE(filesSection.find("\n       " + path + "\n"), std::string::npos) << path << "\n" << filesSection;
    }
    EXPECT_NE(r.out.find(" " + prefix + "/share/doc/vexlor/."), std::string::npos) << "SEE ALSO";
    if (prefix != "/usr") {
      EXPECT_EQ(r.out.find("/usr/share"), std::string::npos);
    }
  }
}

TEST(Install, PutsBinaryManualAndDocumentsUnderThePrefix) {
  const std::string cmake = testing::buildCacheEntry("CMAKE_COMMAND");
  ASSERT_FALSE(cmake.empty()) << "no CMAKE_COMMAND in " << kBuildDir / "CMakeCache.txt";
  TempDir dir;
  const auto r = runTool(cmake, {"--install", kBuildDir.string(), "--prefix", dir.file("prefix")});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  checkInstalledTree(dir.file("prefix"), dir.file("prefix"));
}

TEST(DebianPackage, BuildsAndItsContentsRun) {
  const std::string dpkgDeb = onPath("dpkg-deb");
  if (dpkgDeb.empty()) GTEST_SKIP() << "dpkg-deb is not installed";
  const std::string cpack = testing::buildCacheEntry("CMAKE_CPACK_COMMAND");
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
  checkInstalledTree(dir.file("root/usr"), "/usr");
}

}  // namespace
}  // namespace vexlor
