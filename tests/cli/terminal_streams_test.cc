// The terminal beside the streams: the dialogue is held on the controlling
// terminal while standard input and output carry data or go to a file, data
// is never written to or read from the terminal, and a key typed ahead of a
// question does not answer the next one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/container_reader.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::PtySession;
using testing::readFile;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

const std::string kPhrase = "terminal phrase";

// A shell command line on a terminal of its own, with $V the program.
PtySession onTerminal(const TempDir& dir, const std::string& line) {
  return PtySession({"-c", line}, dir.path(), {{"VEXLOR", "keyiter:100"}, {"V", VEXLOR_BINARY}}, "/bin/sh");
}

void typePhraseTwice(PtySession& s) {
  ASSERT_TRUE(s.waitFor("please enter encryption key")) << s.output();
  s.type(kPhrase + "\r");
  ASSERT_TRUE(s.waitFor("confirmation")) << s.output();
  s.type(kPhrase + "\r");
}

TEST(TerminalAndStreams, DialogueOnTheTerminalWhileStandardInputCarriesTheData) {
  TempDir dir;
  const Bytes plain = testing::randomBytes(70000, 5);
  testing::writeFile(dir.file("plain"), plain);
  PtySession s = onTerminal(dir, "cat plain | \"$V\" -e - sealed.vlk");
  typePhraseTwice(s);
  EXPECT_EQ(s.wait(), 0) << s.output();
  EXPECT_EQ(s.output().find(kPhrase), std::string::npos) << "the phrase was shown";
  EXPECT_TRUE(testing::readContainer(readFile(dir.file("sealed.vlk")), kPhrase).plain == plain);
}

TEST(TerminalAndStreams, DialogueOnTheTerminalWhenStandardOutputGoesToAFile) {
  TempDir dir;
  testing::writeText(dir.file("report.txt"), "quarterly figures\n");
  PtySession s = onTerminal(dir, "\"$V\" -e report.txt > log.txt");
  typePhraseTwice(s);
  EXPECT_EQ(s.wait(), 0) << s.output();
  const std::string log = testing::readText(dir.file("log.txt"));
  EXPECT_EQ(log.find("please enter"), std::string::npos) << log;
  EXPECT_NE(log.find("encrypted 18 bytes"), std::string::npos) << log;
}

// File names on standard input are names, not pass phrases; the phrase
// comes from its file, and the terminal is not asked.
TEST(TerminalAndStreams, WhileReadLoopWithAPhraseFileEncryptsEveryFile) {
  TempDir dir;
  PtySession s = onTerminal(dir,
                            "printf 'loop phrase\\n' > key; for n in 1 2 3; do echo $n > f$n.txt; done; "
                            "ls f*.txt | while read f; do \"$V\" -e -f -q -kf key \"$f\"; done; echo loop-done");
  ASSERT_TRUE(s.waitFor("loop-done")) << s.output();
  EXPECT_EQ(s.wait(), 0);
  EXPECT_EQ(s.output().find("please enter"), std::string::npos) << s.output();
  for (const char* n : {"1", "2", "3"}) {
    const testing::ReadContainer c = testing::readContainer(readFile(dir.file(std::string("f") + n + ".txt.vlk")),
                                                            "loop phrase");
    EXPECT_EQ(c.error, "") << n;
    EXPECT_EQ(std::string(c.plain.begin(), c.plain.end()), std::string(n) + "\n");
  }
}

TEST(TerminalAndStreams, NoDataToOrFromTheTerminal) {
  TempDir dir;
  testing::writeFile(dir.file("binary"), testing::randomBytes(5000, 6));
  testing::writeText(dir.file("text"), "plain words\n");
  PtySession seal = onTerminal(dir, "\"$V\" -e -k pw binary b.vlk && \"$V\" -e -k pw text t.vlk");
  ASSERT_EQ(seal.wait(), 0) << seal.output();
  const struct {
    const char* line;
    int exitCode;
    const char* said;
  } cases[] = {
      {"\"$V\" -e -k pw text -", 1, "error: standard output is a terminal; redirect the container"},
      {"\"$V\" -d -k pw b.vlk -", 1, "error: the plain text is binary; redirect standard output"},
      {"\"$V\" -e -k pw - out.vlk", 1, "error: standard input is a terminal"},
      {"\"$V\" -d -q -k pw t.vlk -", 0, "plain words"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    PtySession s = onTerminal(dir, c.line);
    EXPECT_EQ(s.wait(), c.exitCode) << s.output();
    EXPECT_NE(s.screen().find(c.said), std::string::npos) << s.screen();
    EXPECT_EQ(s.output().find("VEXLOR/1"), std::string::npos);
  }
}

// The Enter after the one-key answer is typed ahead of the phrase prompt;
// it must not count as an empty phrase.
TEST(TerminalAndStreams, KeysTypedAheadOfThePhrasePromptAreDropped) {
  TempDir dir;
  testing::writeText(dir.file("report.txt"), "quarterly figures\n");
  testing::writeText(dir.file("report.txt.vlk"), "");
  PtySession s = onTerminal(dir, "\"$V\" -e report.txt");
  ASSERT_TRUE(s.waitFor("[y]es, [n]o:")) << s.output();
  s.typeAtOnce("y\r");
  typePhraseTwice(s);
  EXPECT_EQ(s.wait(), 0) << s.output();
  EXPECT_EQ(s.output().find("exiting..."), std::string::npos) << s.output();
  EXPECT_EQ(testing::readContainer(readFile(dir.file("report.txt.vlk")), kPhrase).error, "");
}

}  // namespace
}  // namespace vexlor
