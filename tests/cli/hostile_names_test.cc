// Names chosen by someone else, a file's or a received container's stored
// extension, never reach the terminal as control bytes and never become a
// file name with control characters in it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/printable.h"
#include "support/container_builder.h"
#include "support/pty_session.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::buildContainer;
using testing::ContainerPlan;
using testing::fileExists;
using testing::inDir;
using testing::PtySession;
using testing::readFile;
using testing::RunResult;
using testing::runVexlor;
using testing::TempDir;

bool hasControlByte(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return isControlByte(static_cast<unsigned char>(c)); });
}

// Control bytes that a terminal acts on, other than the line ends and
// carriage returns of the program's own output.
bool drivesTheTerminal(const std::string& out) {
  return std::any_of(out.begin(), out.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return isControlByte(b) && b != '\n' && b != '\r' && b != '\b';
  });
}

TEST(PrintableName, EscapesEveryControlByteAndNothingElse) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report.pdf", "report.pdf"},
      {"", ""},
      {"a\nb", "a\\nb"},
      {"\x1b[2J\x1b]0;owned\a\rDone\n", "\\e[2J\\e]0;owned\\x07\\rDone\\n"},
      {std::string("\t\x01\x1f\x7f", 4), "\\t\\x01\\x1F\\x7F"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      // Bytes above 0x7F are text of some encoding, kept as they are.
      {"gr\xc3\xbc\xc3\x9f" "e \\ \"x\".txt", "gr\xc3\xbc\xc3\x9f" "e \\ \"x\".txt"},
  };
  for (const auto& [name, shown] : cases) {
    EXPECT_EQ(printableName(name), shown) << ::testing::PrintToString(name);
    EXPECT_FALSE(hasControlByte(printableName(name)));
  }
}

// Taken as it stands, the first of these clears the screen, sets the window
// title and forges a line when the target is named, and each gives the
// target a name with a control character.  Ignored, the target gets the name
// it would get without a stored extension.  So is one with a zero byte.
TEST(HostileNames, StoredExtensionWithAControlCharacterIsIgnored) {
  const std::vector<std::string> stored = {
      ".t\x1b[2J\x1b]0;owned\a\rDone\n", ".txt\n", ".pdf\r", ".a\x7f", "\x01.b", ".c\tx",
      // A zero byte would cut the name short where it stands.
      std::string(".txt\0.sh", 8), std::string(".pdf\0", 5), std::string("\0.exe", 5),
  };
  for (const std::string& s : stored) {
    SCOPED_TRACE(::testing::PrintToString(s));
    ContainerPlan plan;
    plan.extension = s;
    plan.plain = testing::randomBytes(300, 9);
    TempDir dir;
    testing::writeFile(dir.file("in.vlk"), buildContainer(plan).bytes);

    const RunResult r = runVexlor({"-d", "-k", plan.passPhrase, "in.vlk"}, inDir(dir, "verbose,keyiter:100"));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("warning: stored extension ignored, it contains a control character."),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(drivesTheTerminal(r.out)) << ::testing::PrintToString(r.out);
    ASSERT_TRUE(fileExists(dir.file("in"))) << r.out;
    EXPECT_TRUE(readFile(dir.file("in")) == plan.plain);
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_FALSE(hasControlByte(e.path().filename().string())) << e.path();
    }
  }
}

// The same container opened at the console with its name alone: the header
// picture names the target, and the screen gets no control byte.
TEST(HostileNames, StoredExtensionNeverReachesTheScreen) {
  ContainerPlan plan;
  plan.extension = ".t\x1b[2J\x1b]0;owned\a\rDone\n";
  plan.plain = testing::randomBytes(300, 10);
  TempDir dir;
  testing::writeFile(dir.file("in.vlk"), buildContainer(plan).bytes);
  PtySession s({"in.vlk"}, dir.path());
  ASSERT_TRUE(s.waitFor("please enter decryption key")) << s.output();
  s.type(plan.passPhrase + "\r");
  EXPECT_EQ(s.wait(), 0) << s.output();
  EXPECT_NE(s.screen().find("target:  in\n"), std::string::npos) << s.screen();
  EXPECT_FALSE(drivesTheTerminal(s.output())) << ::testing::PrintToString(s.output());
  EXPECT_TRUE(readFile(dir.file("in")) == plan.plain);
}

// Every message that names a file shows its control characters escaped.
TEST(HostileNames, FileNamesArePrintedEscaped) {
  const std::string name = "a\nb\x1b" "c.txt";
  const std::string shown = "a\\nb\\ec.txt";
  const std::string folder = "e\rmp\x1b[1mty";
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"-t", name + ".none"}, "input file " + shown + ".none not found"},
      {{"-c", folder}, "error: input file e\\rmp\\e[1mty is a directory"},
      {{"-e", "-k", "p", name + ".none"}, "input file " + shown + ".none not found"},
      // The named target exists and is no container: the refusal names it.
      {{"-e", "-k", "p", name, name + ".vlk"}, "would replace " + shown + ".vlk, which is not a container"},
      {{"-e", "-k", "p", name, name}, "error: output file " + shown + " is the input file itself"},
      {{"-rm", name + ".vlk"}, "del " + shown + ".vlk"},
      {{"-rm", name + ".none"}, "error: can't open target file " + shown + ".none"},
      {{"-e", "-k", "p", "x", "y", name}, "unexpected parameter: \"" + shown + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir dir;
    testing::writeText(dir.file(name), "some text");
    testing::writeText(dir.file(name + ".vlk"), "an older file");
    testing::writeText(dir.file("x"), "x");
    std::filesystem::create_directory(dir.file(folder));
    const RunResult r = runVexlor(c.args, inDir(dir));
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << ::testing::PrintToString(r.out);
    EXPECT_FALSE(drivesTheTerminal(r.out)) << ::testing::PrintToString(r.out);
    EXPECT_EQ(r.out.find("a\nb"), std::string::npos);
  }

  // The header picture of a run with the name alone.
  TempDir dir;
  testing::writeText(dir.file(name), "some text");
  PtySession s({name}, dir.path(), {{"VEXLOR", "keyiter:100"}});
  ASSERT_TRUE(s.waitFor("please enter encryption key")) << s.output();
  s.type("\r");
  s.wait();
  EXPECT_NE(s.screen().find("source:  " + shown + "\n       target:  " + shown + ".vlk\n"),
            std::string::npos)
      << s.screen();
  EXPECT_FALSE(drivesTheTerminal(s.output())) << ::testing::PrintToString(s.output());
}

}  // namespace
}  // namespace vexlor
