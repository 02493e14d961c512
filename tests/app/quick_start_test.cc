// The README's first command as a newcomer meets it: on a machine without
// GoogleTest the program still configures (the suite is left out, with a
// warning, and ctest then fails rather than pass on no tests), and the files
// the README's commands write in the source folder are ignored by git.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

testing::RunResult runTool(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd = "") {
  testing::RunOptions options;
  options.program = program;
  options.cwd = cwd;
  return testing::runVexlor(args, options);
}

TEST(QuickStart, ConfiguresTheProgramWithoutGoogleTest) {
  const std::string cmake = testing::buildCacheEntry("CMAKE_COMMAND");
  const std::string ctest = testing::buildCacheEntry("CMAKE_CTEST_COMMAND");
  const std::string ninja = testing::buildCacheEntry("CMAKE_MAKE_PROGRAM");
  ASSERT_FALSE(cmake.empty() || ctest.empty() || ninja.empty());
  testing::TempDir tree;
  // As where the package is not installed: find_package(GTest) finds nothing.
  const auto configured = runTool(cmake, {"-S", VEXLOR_SOURCE_DIR, "-B", tree.path(), "-G", "Ninja",
                                          "-DCMAKE_MAKE_PROGRAM=" + ninja, "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"});
  ASSERT_EQ(configured.exitCode, 0) << configured.out << configured.err;
  EXPECT_NE(configured.err.find("GoogleTest was not found, so the tests are not built"), std::string::npos)
      << configured.err;
  // The target of the README's command is there; no test program is.
  const std::string rules = testing::readText(tree.file("build.ninja"));
  EXPECT_NE(rules.find("\nbuild vexlor:"), std::string::npos);
  EXPECT_EQ(rules.find("app_parser_test"), std::string::npos);

  const auto tested = runTool(ctest, {"--test-dir", tree.path()});
  EXPECT_NE(tested.exitCode, 0) << tested.out;
  EXPECT_NE(tested.out.find("tests_not_built_GoogleTest_not_found"), std::string::npos) << tested.out;
}

TEST(QuickStart, WhatTheReadmeCommandsWriteIsIgnoredByGit) {
  const std::string git = "/usr/bin/git";
  if (access(git.c_str(), X_OK) != 0) GTEST_SKIP() << "git is not installed";
  if (runTool(git, {"-C", VEXLOR_SOURCE_DIR, "rev-parse", "--is-inside-work-tree"}).exitCode != 0) {
    GTEST_SKIP() << "the sources are not a git work tree";
  }
  for (const char* written : {"demo.txt", "demo.txt.vlk", "vexlor-demo/report.txt", "build/vexlor"}) {
    EXPECT_EQ(runTool(git, {"check-ignore", "-q", "--no-index", written}, VEXLOR_SOURCE_DIR).exitCode, 0) << written;
  }
  EXPECT_NE(runTool(git, {"check-ignore", "-q", "--no-index", "src/app/run.cc"}, VEXLOR_SOURCE_DIR).exitCode, 0);
}

}  // namespace
}  // namespace vexlor
