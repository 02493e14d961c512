// The header of a run started with the input name alone: banner, direction
// picture, source and target, all before the first question.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "vexlor/version.h"

namespace vexlor {
namespace {

using testing::inDir;
using testing::RunResult;
using testing::runVexlor;
using testing::TempDir;

const std::string kHeaderBanner = "\n   Open Vexlor V " VEXLOR_VERSION_STRING " - 128 bit file security\n\n";

// The eight picture rows, the empty line and the direction line that follow
// the banner; empty when the banner is missing.
std::vector<std::string> pictureLines(const std::string& out) {
  const std::size_t at = out.find(kHeaderBanner);
  if (at == std::string::npos) return {};
  // Splitting starts just past the banner, so element 0 is the first picture row, 8 the empty line
  // and 9 the direction line.
  std::vector<std::string> all = testing::lines(out.substr(at + kHeaderBanner.size()));
  // Too few lines count the same as no banner. Callers get either nothing or exactly ten lines,
  // and need only one size check before they index.
  if (all.size() < 10) return {};
  all.resize(10);
  return all;
}

struct HeaderCase {
  std::string input;
  const char* direction;
  std::string target;
};

TEST(GuiHeader, ShownBeforeThePassPhrasePromptOfAOneArgumentRun) {
  TempDir dir;
  testing::writeText(dir.file("doc.txt"), "plain words\n");
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  testing::writeText(dir.file("sub/notes"), "more words\n");
  ASSERT_EQ(runVexlor({"-q", "-k", "pp", "doc.txt", "box.vlk"}, inDir(dir)).exitCode, 0);

  // Encryption appends .vlk and keeps the directory, as sub/notes becomes sub/notes.vlk.
  // Decryption cuts it off: box.vlk gives box, although the container was made from doc.txt. No
  // target exists yet, so the overwrite question cannot come first.
  const HeaderCase cases[] = {
      {"doc.txt", "ENCRYPTION", "doc.txt.vlk"},
      {"sub/notes", "ENCRYPTION", "sub/notes.vlk"},
      {"box.vlk", "DECRYPTION", "box"},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.input);
    // Without a terminal the run ends where the pass phrase would be asked.
    const RunResult r = runVexlor({c.input}, inDir(dir));
    EXPECT_EQ(r.exitCode, 1);
    const std::vector<std::string> picture = pictureLines(r.out);
    ASSERT_EQ(picture.size(), 10u) << r.out;
    EXPECT_EQ(r.out.find(kHeaderBanner), 0u) << r.out;
    EXPECT_EQ(picture[8], "");
    EXPECT_EQ(picture[9], std::string(31, ' ') + c.direction);
    // The leading newline ends the direction line. Joined to the direction word below, this
    // demands that the names follow that word at once, with no blank or empty line between.
    const std::string names = "\n       source:  " + c.input + "\n       target:  " + c.target + "\n\n";
    const std::size_t namesAt = r.out.find(std::string(c.direction) + names);
    const std::size_t refusal = r.out.find("error: no terminal to ask for the pass phrase on");
    EXPECT_NE(namesAt, std::string::npos) << r.out;
    EXPECT_NE(refusal, std::string::npos) << r.out;
    // A missing refusal would be npos, the largest value, and pass this comparison; the check for
    // npos above is what catches it.
    EXPECT_LT(namesAt, refusal);
    EXPECT_FALSE(testing::fileExists(dir.file(c.target)));
  }
}

TEST(GuiHeader, ShownBeforeTheOverwriteQuestion) {
  TempDir dir;
  testing::writeText(dir.file("doc.txt"), "plain words\n");
  testing::writeText(dir.file("doc.txt.vlk"), "keep me\n");
  testing::PtySession s({"doc.txt"}, dir.path(), {{"VEXLOR", "keyiter:100"}});
  ASSERT_TRUE(s.waitFor("[y]es, [n]o:")) << s.output();
  s.type("n");
  EXPECT_EQ(s.wait(), 1);
  // screen() is matched with bare newlines, while output() in the terminal test below is matched
  // with carriage returns.
  const std::string screen = s.screen();
  const std::size_t names = screen.find("       target:  doc.txt.vlk\n\n");
  const std::size_t question = screen.find("replace doc.txt.vlk? [y]es, [n]o:");
  ASSERT_NE(names, std::string::npos) << screen;
  ASSERT_NE(question, std::string::npos) << screen;
  EXPECT_LT(names, question);
  EXPECT_EQ(testing::readText(dir.file("doc.txt.vlk")), "keep me\n");
}

TEST(GuiHeader, NotShownWhenMoreThanTheInputIsGiven) {
  TempDir dir;
  testing::writeText(dir.file("doc.txt"), "plain words\n");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"doc.txt", "out.vlk"}, {"-e", "doc.txt"}, {"-f", "doc.txt"}, {"-e", "-k", "pp", "doc.txt", "o.vlk"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const RunResult r = runVexlor(args, inDir(dir));
    EXPECT_EQ(r.out.find("Open Vexlor"), std::string::npos) << r.out;
    // Half a word covers both directions. The newline limits the match to a header line: in a
    // closing "*** ENCRYPTION DONE. ***" a blank follows the word.
    EXPECT_EQ(r.out.find("CRYPTION\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("source:"), std::string::npos) << r.out;
  }
}

TEST(GuiHeader, SuccessfulOneArgumentRunEndsWithAnEmptyLine) {
  TempDir dir;
  testing::writeText(dir.file("doc.txt"), "plain words\n");
  testing::PtySession s({"doc.txt"}, dir.path(), {{"VEXLOR", "keyiter:100"}});
  ASSERT_TRUE(s.waitFor("please enter encryption key")) << s.output();
  s.type("pw\r");
  ASSERT_TRUE(s.waitFor("confirmation")) << s.output();
  s.type("pw\r");
  EXPECT_EQ(s.wait(), 0) << s.output();
  EXPECT_TRUE(s.screen().ends_with("\n*** ENCRYPTION DONE. ***\n\n")) << s.output();
  EXPECT_EQ(testing::readText(dir.file("doc.txt.vlk")).substr(0, 8), "VEXLOR/1");
}

// On a terminal the keyboard is already taken when the first question
// appears, so a key typed at once is not echoed.
TEST(GuiHeader, InATerminalTheQuestionsFollowTheHeaderWithEchoOff) {
  TempDir dir;
  testing::writeText(dir.file("doc.txt"), "plain words\n");
  {
    testing::PtySession s({"doc.txt"}, dir.path(), {{"VEXLOR", "keyiter:100"}});
    // One string across the end of the header and the start of the prompt proves that nothing is
    // printed between them.
    ASSERT_TRUE(s.waitFor("target:  doc.txt.vlk\r\n\r\nplease enter encryption key, it will not be displayed:"));
    EXPECT_FALSE(s.echoOn());
    s.type("\r");
    EXPECT_EQ(s.wait(), 1);
    EXPECT_NE(s.output().find("exiting..."), std::string::npos) << s.output();
    EXPECT_TRUE(s.echoOn());
  }
  testing::writeText(dir.file("doc.txt.vlk"), "keep me\n");
  {
    testing::PtySession s({"doc.txt"}, dir.path(), {{"VEXLOR", "keyiter:100"}});
    ASSERT_TRUE(s.waitFor("target:  doc.txt.vlk\r\n\r\nreplace doc.txt.vlk? [y]es, [n]o:"));
    EXPECT_FALSE(s.echoOn());
    s.type("n");
    EXPECT_EQ(s.wait(), 1);
    // Echo is off, so the n after the question is printed by the program and not by the terminal.
    EXPECT_TRUE(s.output().ends_with("[n]o:n\r\n")) << s.output();
  }
  EXPECT_EQ(testing::readText(dir.file("doc.txt.vlk")), "keep me\n");
}

// --- the pictures ----------------------------------------------------------

struct Parts {
  std::vector<int> letterColumns;  // of the A, per row, flattened
  // The start values lie beyond the columns of a picture on either side, so the first column seen
  // replaces both. A part that never appears keeps 1000 and -1.
  int letterLeft = 1000, letterRight = -1;
  int arrowLeft = 1000, arrowRight = -1;
  int hexLeft = 1000, hexRight = -1;
  std::vector<std::string> hex;
};

// Blanks or row ends must stand on both sides. In "3F A0" pairs start at 0 and 3. The cross bar of
// nine letters A holds none, although A is a hex digit, because no two of them stand alone.
bool isHexPair(const std::string& s, std::size_t at) {
  auto hexDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  return at + 1 < s.size() && hexDigit(s[at]) && hexDigit(s[at + 1]) &&
         (at == 0 || s[at - 1] == ' ') && (at + 2 == s.size() || s[at + 2] == ' ');
}

// Checks one picture row by row and returns where its three parts stand.
Parts checkPicture(const std::vector<std::string>& rows) {
  static const int kArrow[8] = {0, 1, 3, 11, 12, 11, 3, 1};
  Parts p;
  // Columns of A are only gathered in the loop. Their shape can be judged once the left edge of
  // the whole letter is known, after the last row.
  std::vector<std::vector<int>> letters(8);
  for (int r = 0; r < 8; ++r) {
    SCOPED_TRACE("row " + std::to_string(r + 1) + ": " + rows[r]);
    // A copy, because the pairs are erased from it: a number such as AA left in place would be
    // taken for parts of the letter below.
    std::string row = rows[r];
    // Four hex numbers separated by single blanks, blanked out once read.
    int pairs = 0;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (!isHexPair(row, c)) continue;
      if (pairs > 0) {
        // The previous pair is already erased from the copy, so the untouched row is asked. Pairs
        // one blank apart start three columns apart: the one at 6 needs one at 3.
        EXPECT_TRUE(isHexPair(rows[r], c - 3)) << "hex numbers not adjacent";
      }
      p.hex.push_back(row.substr(c, 2));
      p.hexLeft = std::min(p.hexLeft, static_cast<int>(c));
      p.hexRight = std::max(p.hexRight, static_cast<int>(c) + 1);
      row[c] = row[c + 1] = ' ';
      ++pairs;
    }
    EXPECT_EQ(pairs, 4);
    // Both are npos in a row without an arrow, so they are used only when signs is above zero.
    const std::size_t first = row.find('='), last = row.rfind('=');
    const int signs = static_cast<int>(std::count(row.begin(), row.end(), '='));
    EXPECT_EQ(signs, kArrow[r]);
    if (signs > 0) {
      // Signs from column 20 to 30 span 11 columns; 11 signs then leave no room for a gap.
      EXPECT_EQ(static_cast<int>(last - first) + 1, signs) << "arrow row not in one piece";
      p.arrowLeft = std::min(p.arrowLeft, static_cast<int>(first));
      p.arrowRight = std::max(p.arrowRight, static_cast<int>(last));
    }
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (row[c] == 'A') {
        letters[r].push_back(static_cast<int>(c));
      } else {
        EXPECT_TRUE(row[c] == ' ' || row[c] == '=') << "stray character at " << c;
      }
    }
    for (int c : letters[r]) {
      p.letterLeft = std::min(p.letterLeft, c);
      p.letterRight = std::max(p.letterRight, c);
    }
  }
  // The letter: nine columns, pointed top in the middle, slopes widening by
  // one column each side, a full cross bar in row five, legs below it.
  EXPECT_EQ(p.letterRight - p.letterLeft + 1, 9);
  // With the left edge at 3 the middle is 7: the top is at 7, the next rows at 6 and 8, 5 and 9, 4
  // and 10, then the bar and the legs reach 3 and 11.
  const int mid = p.letterLeft + 4;
  EXPECT_EQ(letters[0], std::vector<int>{mid});
  for (int r = 1; r < 4; ++r) EXPECT_EQ(letters[r], (std::vector<int>{mid - r, mid + r})) << "row " << r + 1;
  std::vector<int> bar;
  for (int c = p.letterLeft; c <= p.letterRight; ++c) bar.push_back(c);
  EXPECT_EQ(letters[4], bar);
  for (int r = 5; r < 8; ++r) {
    EXPECT_EQ(letters[r], (std::vector<int>{p.letterLeft, p.letterRight})) << "row " << r + 1;
  }
  return p;
}

TEST(GuiHeader, PicturesLeadFromTheInputKindToTheOutputKind) {
  TempDir dir;
  testing::writeText(dir.file("doc.txt"), "plain words\n");
  ASSERT_EQ(runVexlor({"-q", "-k", "pp", "doc.txt", "box.vlk"}, inDir(dir)).exitCode, 0);
  const std::vector<std::string> enc = pictureLines(runVexlor({"doc.txt"}, inDir(dir)).out);
  const std::vector<std::string> dec = pictureLines(runVexlor({"box.vlk"}, inDir(dir)).out);
  ASSERT_EQ(enc.size(), 10u);
  ASSERT_EQ(dec.size(), 10u);

  Parts e, d;
  {
    SCOPED_TRACE("encryption picture");
    e = checkPicture(enc);
    EXPECT_EQ(e.letterLeft, 3);
    EXPECT_LT(e.letterRight, e.arrowLeft);
    EXPECT_LT(e.arrowRight, e.hexLeft);
  }
  {
    SCOPED_TRACE("decryption picture");
    d = checkPicture(dec);
    EXPECT_EQ(d.hexLeft, 3);
    EXPECT_LT(d.hexRight, d.arrowLeft);
    EXPECT_LT(d.arrowRight, d.letterLeft);
  }
  // Eight rows of four pairs each, and the same numbers in both pictures; only the order of the
  // three parts is reversed.
  EXPECT_EQ(e.hex.size(), 32u);
  EXPECT_EQ(e.hex, d.hex);
}

}  // namespace
}  // namespace vexlor
