// What a user gets from `cmake --install` and from the Debian packages: the
// binary, the manual page and the documents in their places, and a binary
// that works from there; the library, its headers, its pkg-config file and
// its CMake package, which a project outside this tree finds from there.
// Both install from this build tree into scratch directories; neither needs
// root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

// The version the program announces itself.
std::string programVersion() {
  const auto help = runVexlor({});
  std::smatch version;
  EXPECT_TRUE(std::regex_search(help.out, version, std::regex("Version ([0-9.]+) of"))) << help.out;
  return version.size() > 1 ? version[1].str() : "";
}

// A project outside this tree that asks for the installed library by its
// CMake package and compiles against its headers, C and C++; configure
// writes down what find_package found.
void checkCMakePackageFinds(const fs::path& root, const std::string& version) {
  TempDir project;
  testing::writeText(project.file("CMakeLists.txt"),
                     "cmake_minimum_required(VERSION 3.20)\n"
                     "project(consumer LANGUAGES C CXX)\n"
                     "find_package(Vexlor 1 CONFIG REQUIRED)\n"
                     "get_target_property(shared Vexlor::vexlor LOCATION)\n"
                     "get_target_property(static Vexlor::vexlor_static LOCATION)\n"
                     "file(WRITE ${CMAKE_BINARY_DIR}/found.txt \"${Vexlor_VERSION}\\n${shared}\\n${static}\\n\")\n"
                     "add_library(headers OBJECT uses.c uses.cc)\n"
                     "target_link_libraries(headers PRIVATE Vexlor::vexlor)\n");
  testing::writeText(project.file("uses.c"),
                     "#include <vexlor/vexlor.h>\nint uses(void) { return VLK_ERR_WRONG_PHRASE; }\n");
  testing::writeText(project.file("uses.cc"),
                     "#include <vexlor/vexlor.hpp>\nvexlor::Code usesCpp() { return vexlor::Code::damaged; }\n");
  const std::string cmake = testing::buildCacheEntry("CMAKE_COMMAND");
  auto r = runTool(cmake, {"-S", project.path(), "-B", project.file("build"), "-DCMAKE_PREFIX_PATH=" + root.string()});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  r = runTool(cmake, {"--build", project.file("build")});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const auto found = testing::split(testing::readText(project.file("build/found.txt")), '\n');
  ASSERT_GE(found.size(), 3u);
  EXPECT_EQ(found[0], version);
  EXPECT_EQ(fs::canonical(found[1]), fs::canonical(root / "lib/libvexlor.so.1"));
  EXPECT_EQ(fs::canonical(found[2]), fs::canonical(root / "lib/libvexlor.a"));
}

// pkg-config, pointed at the tree, names its own folders.
void checkPkgConfigFinds(const fs::path& root, const std::string& version) {
  const std::string pkgConfig = onPath("pkg-config");
  if (pkgConfig.empty()) return;
  const std::map<std::string, std::string> env = {{"PKG_CONFIG_PATH", (root / "lib/pkgconfig").string()}};
  EXPECT_EQ(runTool(pkgConfig, {"--modversion", "vexlor"}, env).out, version + "\n");
  const struct {
    const char* variable;
    fs::path dir;
  } dirs[] = {{"includedir", root / "include"}, {"libdir", root / "lib"}};
  for (const auto& d : dirs) {
    std::string out = runTool(pkgConfig, {"--variable", d.variable, "vexlor"}, env).out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    EXPECT_EQ(fs::canonical(out), fs::canonical(d.dir)) << d.variable;
  }
  const std::string libs = runTool(pkgConfig, {"--libs", "vexlor"}, env).out;
  EXPECT_NE(libs.find("-lvexlor"), std::string::npos) << libs;
}

// The library's part of the tree under `root`: the shared library under its
// soname, the static one, the headers and manual page of the source tree,
// and the two ways other projects find them.
void checkInstalledLibrary(const fs::path& root) {
  const std::string version = programVersion();
  const fs::path lib = root / "lib";
  EXPECT_TRUE(fs::is_regular_file(lib / ("libvexlor.so." + version)));
  EXPECT_EQ(fs::read_symlink(lib / "libvexlor.so.1"), "libvexlor.so." + version);
  EXPECT_EQ(fs::read_symlink(lib / "libvexlor.so"), "libvexlor.so.1");
  EXPECT_TRUE(fs::is_regular_file(lib / "libvexlor.a"));
  const struct {
    const char* installed;
    const char* source;
  } copies[] = {{"include/vexlor/vexlor.h", "include/vexlor/vexlor.h"},
                {"include/vexlor/vexlor.hpp", "include/vexlor/vexlor.hpp"},
                {"share/man/man3/libvexlor.3", "docs/libvexlor.3"}};
  for (const auto& c : copies) {
    EXPECT_EQ(testing::readText((root / c.installed).string()),
              testing::readText(testing::dataPath(std::string("../../") + c.source)))
        << c.installed;
  }
  for (const char* file : {"lib/cmake/Vexlor/VexlorConfig.cmake", "lib/cmake/Vexlor/VexlorConfigVersion.cmake",
                                  "lib/pkgconfig/vexlor.pc"}) {
    EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
  }
  checkCMakePackageFinds(root, version);
  checkPkgConfigFinds(root, version);
}

TEST(Install, PutsBinaryManualAndDocumentsUnderThePrefix) {
  const std::string cmake = testing::buildCacheEntry("CMAKE_COMMAND");
  ASSERT_FALSE(cmake.empty()) << "no CMAKE_COMMAND in " << kBuildDir / "CMakeCache.txt";
  TempDir dir;
  const auto r = runTool(cmake, {"--install", kBuildDir.string(), "--prefix", dir.file("prefix")});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  checkInstalledTree(dir.file("prefix"), dir.file("prefix"));
  checkInstalledLibrary(dir.file("prefix"));
}

// Every file under `root`, relative to it.
std::vector<std::string> filesUnder(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The three packages, each with its part of the install: the program, the
// shared library under its soname, and what building against it needs.
TEST(DebianPackage, BuildsAndItsContentsRun) {
  const std::string dpkgDeb = onPath("dpkg-deb");
  if (dpkgDeb.empty()) GTEST_SKIP() << "dpkg-deb is not installed";
  const std::string cpack = testing::buildCacheEntry("CMAKE_CPACK_COMMAND");
  ASSERT_FALSE(cpack.empty()) << "no CMAKE_CPACK_COMMAND in " << kBuildDir / "CMakeCache.txt";

  TempDir dir;
  auto r = runTool(cpack, {"--config", (kBuildDir / "CPackConfig.cmake").string(), "-G", "DEB", "-B",
                           dir.file("out")});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  auto field = [&](const std::string& deb, const char* name) {
    const auto f = runTool(dpkgDeb, {"-f", deb, name});
    EXPECT_EQ(f.exitCode, 0) << f.err;
    return f.out;
  };
  std::map<std::string, std::string> debs;  // package name -> file
  for (const auto& entry : fs::directory_iterator(dir.file("out"))) {
    if (entry.path().extension() == ".deb") debs[field(entry.path().string(), "Package")] = entry.path().string();
  }
  ASSERT_EQ(debs.size(), 3u) << r.out;
  ASSERT_TRUE(debs.count("vexlor\n") && debs.count("libvexlor1\n") && debs.count("libvexlor-dev\n")) << r.out;
  const std::string program = debs["vexlor\n"], library = debs["libvexlor1\n"], development = debs["libvexlor-dev\n"];

  const std::string version = programVersion();
  const std::string dpkg = onPath("dpkg");
  const std::string arch = dpkg.empty() ? "" : runTool(dpkg, {"--print-architecture"}).out;
  for (const std::string& deb : {program, library, development}) {
    EXPECT_EQ(field(deb, "Version"), version + "\n") << deb;
    if (!arch.empty()) {
      EXPECT_EQ(field(deb, "Architecture"), arch) << deb;
    }
  }
  EXPECT_NE(field(program, "Depends").find("libc6"), std::string::npos);
  EXPECT_NE(field(library, "Depends").find("libc6"), std::string::npos);
  EXPECT_EQ(field(development, "Depends"), "libvexlor1 (= " + version + ")\n");
  // The soname's entry that the dependencies of programs built on it use
  // (CPack writes it where file(1) shows it the library).
  if (!onPath("file").empty()) {
    r = runTool(dpkgDeb, {"-I", library, "shlibs"});
    EXPECT_EQ(r.out, "libvexlor 1 libvexlor1 (>= " + version + ")\n") << r.err;
    r = runTool(dpkgDeb, {"-I", library, "postinst"});
    EXPECT_NE(r.out.find("ldconfig"), std::string::npos) << r.err;
  }

  // Each on its own: the program needs nothing of the library packages, and
  // the runtime package holds the shared library and nothing else.
  for (const std::string& deb : {program, library, development}) {
    r = runTool(dpkgDeb, {"-x", deb, dir.file("alone-" + fs::path(deb).stem().string())});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  const fs::path programRoot = dir.file("alone-" + fs::path(program).stem().string());
  checkInstalledTree(programRoot / "usr", "/usr");
  EXPECT_FALSE(fs::exists(programRoot / "usr/lib")) << "the program links the library statically";
  EXPECT_FALSE(fs::exists(programRoot / "usr/include"));
  EXPECT_EQ(filesUnder(dir.file("alone-" + fs::path(library).stem().string())),
            (std::vector<std::string>{"usr/lib/libvexlor.so.1", "usr/lib/libvexlor.so." + version}));
  EXPECT_FALSE(fs::exists(dir.file("alone-" + fs::path(development).stem().string()) + "/usr/bin"));

  // All three in one tree, as installed together: a project finds the
  // library there.
  for (const std::string& deb : {program, library, development}) {
    ASSERT_EQ(runTool(dpkgDeb, {"-x", deb, dir.file("root")}).exitCode, 0);
  }
  checkInstalledLibrary(dir.file("root/usr"));
}

}  // namespace
}  // namespace vexlor
