// The removal command tells, the program prints: run in this process with
// descriptors 1 and 2 on a file, which stays empty, it tells a reporter the
// very text the program prints for it, in whole lines, also when a failure
// stands inside a "del" line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "support/faulty_env.h"
#include "support/standard_streams.h"
#include "support/temp_dir.h"
#include "support/test_data.h"
#include "wipe/removal_command.h"

namespace vexlor {
namespace {

using testing::FaultyEnv;
using testing::MessageByMessage;
using testing::TempDir;

struct RemovalCase {
  const char* what;
  std::vector<std::string> arguments;  // names in the folder; "-..." as given
  bool quiet;
  std::function<void(FaultyEnv&)> fault;
  std::string told;  // "D/" stands for the folder
  int exitCode;
};

// The files every case finds: "large" is overwritten in three chunks.
void makeFiles(const TempDir& dir) {
  testing::writeFile(dir.file("large"), testing::randomBytes(150000, 5));
  testing::writeText(dir.file("small"), "0123456789");
  testing::writeText(dir.file("empty"), "");
  testing::writeText(dir.file("ctl\x1b[2J\nname"), "abc");
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
}

void noFault(FaultyEnv&) {}

const RemovalCase kCases[] = {
    {"files removed, the empty one counted", {"large", "small", "empty"}, false, noFault,
     "del D/large\ndel D/small\nremoved 3 files with 150010 bytes\n", 0},
    {"quiet: nothing", {"large", "small"}, true, noFault, "", 0},
    {"a control character in a name is escaped", {"ctl\x1b[2J\nname"}, false, noFault,
     "del D/ctl\\e[2J\\nname\nremoved 1 files with 3 bytes\n", 0},
    {"a write fails inside the del line", {"large", "small"}, false,
     [](FaultyEnv& e) { e.failWritesAfter = 102400; },
     "del D/large\nfailed to erase D/large at position 102400\n\nD/large is kept\n"
     "del D/small\nremoved 1 files with 10 bytes\n",
     1},
    {"quiet, a write fails", {"large"}, true, [](FaultyEnv& e) { e.failWritesAfter = 102400; },
     "\nfailed to erase D/large at position 102400\nD/large is kept\n", 1},
    {"the pattern does not reach the device", {"small"}, false, [](FaultyEnv& e) { e.failSync = true; },
     "del D/small\n\nfailed to erase D/small: Input/output error\nD/small is kept\nremoved 0 files with 0 bytes\n",
     1},
    {"the close fails", {"small"}, true, [](FaultyEnv& e) { e.failClose = true; },
     "\nfailed to erase D/small: Input/output error\nD/small is kept\n", 1},
    {"the removal fails", {"small", "empty"}, false, [](FaultyEnv& e) { e.failRemove = true; },
     "del D/small\nfailed to remove D/small\nfailed to remove D/empty\nremoved 0 files with 0 bytes\n", 1},
    {"a folder stops the command", {"sub", "small"}, false, noFault,
     "error: can't open target file D/sub: Is a directory\n", 1},
    {"a missing file stops the command", {"small", "missing"}, false, noFault,
     "del D/small\nerror: can't open target file D/missing: No such file or directory\n", 1},
    {"a hyphen argument stops the command", {"small", "-q"}, true, noFault,
     "parameter \"-q\" unexpected after \"-remove\"\n", 1},
};

// As the command line runs it: argument by argument, stopping where the
// command says, then the summary.
int removeAll(const std::vector<std::string>& arguments, bool quiet, Env& env, Reporter& reporter) {
  RemovalCommand removal(quiet, env, &reporter);
  for (const std::string& argument : arguments) {
    if (removal.addArgument(argument.c_str()) != 0) return 1;
  }
  return removal.finish();
}

std::string inFolder(std::string text, const TempDir& dir) {
  for (std::size_t at = text.find("D/"); at != std::string::npos; at = text.find("D/", at + dir.path().size())) {
    text.replace(at, 1, dir.path());
  }
  return text;
}

TEST(RemovalReports, EveryLineIsToldInWholeLinesAndNothingIsPrinted) {
  for (const RemovalCase& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    makeFiles(dir);
    FaultyEnv env;
    c.fault(env);
    std::vector<std::string> arguments;
    for (const std::string& a : c.arguments) arguments.push_back(a[0] == '-' ? a : dir.file(a));
    MessageByMessage heard;
    int exitCode = -1;
    const std::string printed = testing::writtenToStandardStreams(
        [&] { exitCode = removeAll(arguments, c.quiet, env, heard); });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(heard.messages, inFolder(c.told, dir));
    EXPECT_EQ(exitCode, c.exitCode);
    for (const std::string& m : heard.each) EXPECT_TRUE(m.ends_with('\n')) << "not a whole line: " << m;
  }
}

// A file whose overwrite failed is kept with what it held beyond the
// failure; the next one is still removed.
TEST(RemovalReports, AFailedOverwriteKeepsItsFileAndGoesOn) {
  TempDir dir;
  makeFiles(dir);
  FaultyEnv env;
  env.failWritesAfter = 102400;
  MessageByMessage heard;
  const std::string printed = testing::writtenToStandardStreams(
      [&] { EXPECT_EQ(removeAll({dir.file("large"), dir.file("empty")}, false, env, heard), 1); });
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(testing::fileExists(dir.file("large")));
  EXPECT_FALSE(testing::fileExists(dir.file("empty")));
  EXPECT_TRUE(heard.messages.ends_with("/large is kept\nremoved 1 files with 0 bytes\n")) << heard.messages;
}

}  // namespace
}  // namespace vexlor
