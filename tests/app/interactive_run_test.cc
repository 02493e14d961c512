// Whole runs as a user at a console meets them: the input name alone, the
// header picture, the pass phrase typed twice or once, the overwrite question.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "vexlor/version.h"

namespace vexlor {
namespace {

using testing::PtySession;
using testing::RunOptions;
using testing::runVexlor;
using testing::TempDir;

const std::map<std::string, std::string> kFast = {{"VEXLOR", "keyiter:100"}};
// Also passed through -k in makeContainer, so a typed phrase must open a container made with the
// same phrase given as an argument.
const std::string kPhrase = "Tulip 17 harbour";

// Where "XX XX XX XX" (four upper-case hex numbers) begins in the row.
std::size_t findHexColumn(const std::string& row) {
  auto hexDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'); };
  // Four pairs and three blanks make 11 characters. Adding on the left, rather than subtracting
  // from the size, keeps a shorter row from wrapping around; the loop is then skipped.
  for (std::size_t k = 0; k + 11 <= row.size(); ++k) {
    bool match = true;
    // Places 2, 5 and 8 must be blanks, the others digits; the first mismatch stops the inner
    // loop.
    for (std::size_t j = 0; j < 11 && match; ++j) match = j % 3 == 2 ? row[k + j] == ' ' : hexDigit(row[k + j]);
    if (match) return k;
  }
  return std::string::npos;
}

// The picture row with the letter's cross bar, the widest row of the arrow
// and four hex numbers: their order tells the direction.
void expectPicture(const std::string& screen, bool encryption) {
  const std::size_t bar = screen.find("AAAAAAAAA");
  ASSERT_NE(bar, std::string::npos) << screen;
  // Without a newline before the bar, rfind gives npos, and adding 1 wraps it to 0, the start of
  // the screen.
  const std::size_t rowStart = screen.rfind('\n', bar) + 1;
  const std::string row = screen.substr(rowStart, screen.find('\n', bar) - rowStart);
  const std::size_t numbers = findHexColumn(row);
  ASSERT_NE(numbers, std::string::npos) << row;
  const std::size_t letter = row.find("AAAAAAAAA");
  const std::size_t arrow = row.find("============");
  ASSERT_NE(arrow, std::string::npos) << row;
  // The arrow stands in the middle both times; letter and numbers change sides.
  if (encryption) {
    EXPECT_LT(letter, arrow) << row;
    EXPECT_LT(arrow, numbers) << row;
  } else {
    EXPECT_LT(numbers, arrow) << row;
    EXPECT_LT(arrow, letter) << row;
  }
  const std::string word = encryption ? "ENCRYPTION" : "DECRYPTION";
  EXPECT_NE(screen.find("\n\n" + std::string(31, ' ') + word + "\n"), std::string::npos) << screen;
}

// Gives each test a directory of its own with secret.pdf in it, and keeps the same bytes in
// memory, so results can be compared even after the file has been renamed or overwritten.
class InteractiveRun : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = testing::randomBytes(70000, 5);  // three blocks
    testing::writeFile(dir_.file("secret.pdf"), original_);
  }

  // `vexlor secret.pdf`, typing the phrase at both prompts.
  std::string encryptInteractively() {
    PtySession s({"secret.pdf"}, dir_.path(), kFast);
    // EXPECT is used throughout because ASSERT needs a function that returns void; a missed prompt
    // is reported and the typing goes on.
    EXPECT_TRUE(s.waitFor("please enter encryption key")) << s.output();
    EXPECT_FALSE(s.echoOn());
    s.type(kPhrase + "\r");
    // This text comes with the confirmation prompt. Waiting for it keeps the second phrase from
    // being typed before it is asked for.
    EXPECT_TRUE(s.waitFor("unmatching as '#'")) << s.output();
    s.type(kPhrase + "\r");
    EXPECT_EQ(s.wait(), 0) << s.output();
    EXPECT_TRUE(s.echoOn());
    return s.screen();
  }

  // The short way to a container, without a terminal: key and both names are given, so nothing is
  // asked.
  void makeContainer() {
    RunOptions o;
    o.cwd = dir_.path();
    o.env = kFast;
    ASSERT_EQ(runVexlor({"-e", "-k", kPhrase, "secret.pdf", "secret.pdf.vlk"}, o).exitCode, 0);
  }

  TempDir dir_;
  std::vector<std::uint8_t> original_;
};

TEST_F(InteractiveRun, EncryptionWithTheInputNameAlone) {
  const std::string screen = encryptInteractively();
  EXPECT_EQ(screen.find("\n   Open Vexlor V " VEXLOR_VERSION_STRING " - 128 bit file security\n\n"), 0u) << screen;
  expectPicture(screen, true);
  const std::size_t names = screen.find("       source:  secret.pdf\n       target:  secret.pdf.vlk\n\n"
                                        "please enter encryption key, it will not be displayed:\n");
  EXPECT_NE(names, std::string::npos) << screen;
  // find returns the first ENCRYPTION, the one in the header, and not the one in the closing line.
  EXPECT_LT(screen.find("ENCRYPTION"), names);
  EXPECT_NE(screen.find("Please type the key again for confirmation."), std::string::npos);
  EXPECT_EQ(screen.find(kPhrase), std::string::npos);
  // The closing line, and the extra newline of a one-argument run.
  const std::string end = "\n*** ENCRYPTION DONE. ***\n\n";
  // Guards the subtraction below, which would wrap around on a screen shorter than the ending.
  ASSERT_GE(screen.size(), end.size());
  EXPECT_EQ(screen.substr(screen.size() - end.size()), end) << screen;

  const auto container = testing::readFile(dir_.file("secret.pdf.vlk"));
  ASSERT_GE(container.size(), 8u);
  EXPECT_EQ(std::string(container.begin(), container.begin() + 8), "VEXLOR/1");
  EXPECT_EQ(testing::readFile(dir_.file("secret.pdf")), original_);
}

TEST_F(InteractiveRun, DecryptionWithTheContainerNameAlone) {
  encryptInteractively();
  // With the original moved away the target name is free, so no overwrite question comes up, and
  // the final comparison reads the file that decryption wrote.
  ASSERT_EQ(std::rename(dir_.file("secret.pdf").c_str(), dir_.file("secret.bak").c_str()), 0);

  // No keyiter setting here, although the container was written with 100: decryption must manage
  // without being told.
  PtySession s({"secret.pdf.vlk"}, dir_.path());
  ASSERT_TRUE(s.waitFor("please enter decryption key")) << s.output();
  EXPECT_FALSE(s.echoOn());
  s.type(kPhrase + "\r");
  ASSERT_EQ(s.wait(), 0) << s.output();
  const std::string screen = s.screen();
  EXPECT_EQ(screen.find("\n   Open Vexlor V " VEXLOR_VERSION_STRING " - 128 bit file security\n\n"), 0u) << screen;
  expectPicture(screen, false);
  EXPECT_NE(screen.find("       source:  secret.pdf.vlk\n       target:  secret.pdf\n\n"
                        "please enter decryption key, it will not be displayed:\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("Please type the key again"), std::string::npos);
  EXPECT_EQ(screen.find("replace"), std::string::npos);
  EXPECT_EQ(screen.find(kPhrase), std::string::npos);
  const std::string end = "\n*** DECRYPTION DONE. ***\n\n";
  ASSERT_GE(screen.size(), end.size());
  EXPECT_EQ(screen.substr(screen.size() - end.size()), end) << screen;
  EXPECT_EQ(testing::readFile(dir_.file("secret.pdf")), original_);
}

// Only a lower-case y replaces the target; a declined run ends with 1 before
// the pass phrase is asked, and the target keeps its bytes.
TEST_F(InteractiveRun, OverwriteQuestion) {
  makeContainer();
  struct Case {
    const char* input;
    const char* target;
    char answer;
  };
  const Case cases[] = {
      {"secret.pdf.vlk", "secret.pdf", 'y'},
      {"secret.pdf.vlk", "secret.pdf", 'n'},
      {"secret.pdf.vlk", "secret.pdf", 'Y'},
      {"secret.pdf", "secret.pdf.vlk", 'n'},
  };
  // Kept in memory because the last case overwrites the container on disk with the placeholder
  // text.
  const auto container = testing::readFile(dir_.file("secret.pdf.vlk"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " answered " + c.answer);
    testing::writeFile(dir_.file("secret.pdf.vlk"), container);
    // The order matters. In the last case the container is itself the target, so "keep me" must be
    // written after the restore. The line below then puts back secret.pdf, which the third case
    // left as "keep me".
    testing::writeText(dir_.file(c.target), "keep me");
    if (std::string(c.input) == "secret.pdf") testing::writeFile(dir_.file("secret.pdf"), original_);

    PtySession s({c.input}, dir_.path(), kFast);
    const std::string question = std::string("replace ") + c.target + "? [y]es, [n]o:";
    ASSERT_TRUE(s.waitFor(question)) << s.output();
    EXPECT_FALSE(s.echoOn());
    s.type(std::string(1, c.answer));
    if (c.answer == 'y') {
      ASSERT_TRUE(s.waitFor("please enter decryption key")) << s.output();
      s.type(kPhrase + "\r");
      EXPECT_EQ(s.wait(), 0) << s.output();
      EXPECT_EQ(testing::readFile(dir_.file(c.target)), original_);
    } else {
      EXPECT_EQ(s.wait(), 1) << s.output();
      EXPECT_EQ(testing::readText(dir_.file(c.target)), "keep me");
      EXPECT_EQ(s.screen().find("please enter"), std::string::npos);
    }
    const std::string screen = s.screen();
    // The answer shows right after the question although echo is off, for y as well as for a
    // refusal.
    EXPECT_NE(screen.find("       target:  " + std::string(c.target) + "\n\n" + question + c.answer + "\n"),
              std::string::npos)
        << screen;
  }
}

}  // namespace
}  // namespace vexlor
