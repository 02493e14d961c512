// What libvexlor.so.1 offers a program that links it: its soname, and in its
// dynamic symbol table the C functions of vexlor.h and the classes and
// functions vexlor.hpp marks VLK_API, nothing of the engine below them and
// none of the standard library's instantiations.  The names allowed are read
// from the installed headers themselves, so a new API function needs no
// change here, and an internal one that leaks fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

const std::string kSharedLibrary = VEXLOR_SHARED_LIBRARY;
const std::string kStaticLibrary = VEXLOR_STATIC_LIBRARY;

// `tool` is the build's own (CMAKE_NM, CMAKE_READELF).
std::string run(const std::string& tool, const std::vector<std::string>& args) {
  const std::string program = testing::buildCacheEntry(tool);
  EXPECT_FALSE(program.empty()) << "no " << tool << " in the build's cache";
  testing::RunOptions options;
  options.program = program;
  const auto r = testing::runVexlor(args, options);
  EXPECT_EQ(r.exitCode, 0) << program << ": " << r.err;
  return r.out;
}

// Every match of `pattern`'s first group in the header `name`.
std::set<std::string> declared(const std::string& name, const std::string& pattern) {
  const std::string text = testing::readText(testing::dataPath("../../include/vexlor/" + name));
  std::set<std::string> names;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1].str());
  }
  return names;
}

// The C functions of vexlor.h, and the names vexlor.hpp exports: its
// VLK_API classes and its VLK_API free functions.
const std::set<std::string>& cFunctions() {
  static const auto names = declared("vexlor.h", R"(VLK_API[^;(]*\b(vlk_\w+)\s*\()");
  return names;
}
const std::set<std::string>& cppNames() {
  static const auto names = [] {
    auto all = declared("vexlor.hpp", R"(class VLK_API (\w+))");
    for (const auto& f : declared("vexlor.hpp", R"(VLK_API [\w:<>]+\s+(\w+)\s*\()")) all.insert(f);
    return all;
  }();
  return names;
}

// The API name a mangled symbol belongs to, or "" when it is none: a C name
// as it is, a C++ one as the first name inside namespace vexlor (of a
// function, a member, or a class's vtable or type information).
std::string apiName(const std::string& symbol) {
  if (symbol.rfind("vlk_", 0) == 0) return cFunctions().count(symbol) != 0 ? symbol : "";
  static const std::regex cpp(R"(^_Z(?:N|NK|TIN|TSN|TVN)6vexlor(\d+)(.*)$)");
  std::smatch m;
  if (!std::regex_match(symbol, m, cpp)) return "";
  const std::size_t length = std::stoul(m[1].str());
  const std::string rest = m[2].str();
  if (rest.size() < length) return "";
  const std::string name = rest.substr(0, length);
  return cppNames().count(name) != 0 ? name : "";
}

struct Symbol {
  std::string name;
  char type;  // nm's: T text, W and V weak (inline functions, vtables), ...
};

// The defined, visible symbols nm lists: of the dynamic table with
// `dynamic`, else of every member of an archive.
std::vector<Symbol> definedSymbols(const std::string& file, bool dynamic) {
  std::vector<std::string> args = {"--defined-only", "--format=posix", "--extern-only"};
  if (dynamic) args.push_back("-D");
  args.push_back(file);
  std::vector<Symbol> symbols;
  for (const std::string& line : testing::split(run("CMAKE_NM", args), '\n')) {
    const auto fields = testing::split(line, ' ');
    // Archive member headers ("name.o[...]:") and the version node.
    if (fields.size() < 2 || fields[0].empty() || fields[0].back() == ':' || fields[1] == "A") continue;
    symbols.push_back({fields[0].substr(0, fields[0].find('@')), fields[1][0]});
  }
  return symbols;
}

TEST(LibrarySymbols, SharedLibraryHasItsSoname) {
  const std::string dynamic = run("CMAKE_READELF", {"-d", kSharedLibrary});
  EXPECT_NE(dynamic.find("Library soname: [libvexlor.so.1]"), std::string::npos) << dynamic;
  EXPECT_EQ(std::filesystem::path(kSharedLibrary).filename(), "libvexlor.so");
}

TEST(LibrarySymbols, OnlyThePublicInterfaceIsExported) {
  ASSERT_FALSE(cFunctions().empty());
  ASSERT_TRUE(cppNames().count("Writer") != 0 && cppNames().count("encryptMemory") != 0);
  const auto exported = definedSymbols(kSharedLibrary, true);
  ASSERT_FALSE(exported.empty());
  for (const Symbol& symbol : exported) {
    EXPECT_NE(apiName(symbol.name), "") << symbol.name << " is exported but is not of vexlor.h or vexlor.hpp";
  }
}

// The C functions are the interface outside programs (and the ctypes
// example) call by name: every one of vexlor.h is there.
TEST(LibrarySymbols, EveryFunctionOfTheCHeaderIsExported) {
  std::set<std::string> exported;
  for (const Symbol& symbol : definedSymbols(kSharedLibrary, true)) exported.insert(symbol.name);
  for (const std::string& function : cFunctions()) {
    EXPECT_EQ(exported.count(function), 1u) << function << " of vexlor.h is not exported";
  }
}

// What the library defines of the interface is all reachable through the
// shared library: a function of the headers compiled without VLK_API would
// link statically and be missing for every program linking libvexlor.so.1.
TEST(LibrarySymbols, EveryInterfaceFunctionTheLibraryDefinesIsExported) {
  std::set<std::string> exported;
  for (const Symbol& symbol : definedSymbols(kSharedLibrary, true)) exported.insert(symbol.name);
  for (const Symbol& symbol : definedSymbols(kStaticLibrary, false)) {
    // Weak ones are inline members and the vtables and type information
    // emitted wherever they are used; inline members stay hidden.
    if (symbol.type != 'T' || apiName(symbol.name).empty()) continue;
    EXPECT_EQ(exported.count(symbol.name), 1u) << symbol.name << " is defined but not exported";
  }
}

}  // namespace
}  // namespace vexlor
