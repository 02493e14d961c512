/*
 * Checks the paged help shown by a run without arguments, and the one-piece summary of --help and
 * -h. Expected pages stand as whole text constants or as lists of phrases that must occur in
 * order. One group of tests types keys into a terminal session, waiting for each page's text
 * before the next key, and looks at the terminal's modes before and after the end. Another feeds
 * the keys as standard input to a plain run and compares its output, where no terminal adds
 * carriage returns. Leaving the paged help with a key gives exit code 1, while the summary gives
 * 0.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/run_binary.h"
#include "vexlor/version.h"

namespace vexlor {
namespace {

using testing::PtySession;

// The start of the paged help, printed once: later pages follow without it.
const std::string kBanner =
    "Open Vexlor - 128-bit portable file encryption\n"
    "Version " VEXLOR_VERSION_STRING " of Jun-2023. Not related to linux vexlor.\n";

// The page shown without a key being pressed, and again when 2 is typed. It opens with an empty
// line, as the other page constants do, so expected output is built by plain concatenation.
const std::string kPage2 =
    "\n"
    "short command-line usage:\n"
    "\n"
    "   vexlor [-e|-d] [-k key] infile [outfile]\n"
    "   -e  encrypt     (optional)\n"
    "   -d  decrypt     (optional)\n"
    "   -k  specify key (otherwise type it interactively)\n"
    "\n"
    "examples:\n"
    "   vexlor -e secret.zip secret.zix\n"
    "   vexlor securedocs.vlk\n"
    "\n"
    "press '3' for more information, and any other key to exit.\n";

const std::string kPage5 =
    "\n"
    "full command-line usage:\n"
    "\n"
    "  vexlor [function] [options] [-k key] infile [outfile]\n"
    "\n"
    "    functions:  e,d,t,T,c,cs,C\n"
    "      t=test outer integrity of archive (no key required)\n"
    "      T=test inner integrity of archive (key required)\n"
    "      c=calculate md5 cs=sha1 C=md5+sha1\n"
    "\n"
    "    options:    f,q,q2,a\n"
    "      f=force target file overwrite\n"
    "      q=quiet mode q2=half-quiet mode\n"
    "      a=ask at end for a key to continue\n"
    "\n"
    "  vexlor -remove|rm filepattern [filepattern2] [...]\n"
    "      try to erase file content, then remove file(s).\n"
    "      will probably not erase content on compressed\n"
    "      or encrypted drives.\n"
    "\n"
    "  vexlor -selftest [initial_file_size] [delay_msec]\n"
    "      create random testfile, encrypt, decrypt, verify\n"
    "\n"
    "\n"
    "press '6' for more, and any other key to exit.\n";

// What the older pages lack, on a page of its own.
const std::string kPage7 =
    "\n"
    "more of the command line:\n"
    "\n"
    "  vexlor -dr [-k key] infile [outfile]\n"
    "      decrypt a damaged container: every block that verifies,\n"
    "      zeros in place of each lost one, and a report of the loss.\n"
    "\n"
    "  vexlor [function] [options] -kf keyfile infile [outfile]\n"
    "      take the pass phrase from the first line of keyfile.\n"
    "\n"
    "  - as infile reads standard input, as outfile writes standard\n"
    "      output; the messages then go to standard error.\n"
    "\n"
    "  vexlor -memtest\n"
    "      encrypt and decrypt 1000 random blocks in memory, compare.\n"
    "\n"
    "  vexlor --help      every option, setting and exit code\n"
    "  vexlor --version   the version\n"
    "\n"
    "more settings: VEXLOR=verbose prints diagnostic lines, never\n"
    "keys or the pass phrase; VEXLOR=threads:N works on at most N\n"
    "threads, 1 to 64.\n"
    "\n"
    "exit codes: 0 when the run completed, 1 for anything else.\n"
    "\n"
    "press any key to exit.\n";

// Takes a copy and drops the carriage returns that terminal output has before newlines, so the
// page constants above can be found in it.
std::string withoutCr(std::string s) {
  std::erase(s, '\r');
  return s;
}

// Each text must occur after the one before it.
void expectInOrder(const std::string& out, const std::vector<std::string>& texts) {
  // Each search starts where the last match ended. A text listed twice must therefore occur twice,
  // as kPage2 does in one list and the bullet "   - " in another.
  std::size_t from = 0;
  for (const std::string& t : texts) {
    const std::size_t at = out.find(t, from);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << t << "\n--- in:\n" << out;
    from = at + t.size();
  }
}

// A key typed, and a text the screen must show once it has been.
struct PageTurn {
  const char* key;
  const char* shows;
};

void turnPages(PtySession& s, const std::vector<PageTurn>& turns) {
  for (const PageTurn& t : turns) {
    s.type(t.key);
    // A failure returns from this helper alone. Callers wrap it in ASSERT_NO_FATAL_FAILURE, or
    // they would type on and wait at a page that never came.
    ASSERT_TRUE(s.waitFor(t.shows)) << "after key " << t.key;
  }
}

TEST(HelpPages, LeafThroughAllPagesThenExitWithOne) {
  PtySession s({});
  ASSERT_TRUE(s.waitFor("press '3' for more information"));
  // Checked only after the first page's prompt is on the screen; before that the program may not
  // have switched the terminal yet. Without canonical mode a key arrives without Enter.
  EXPECT_TRUE(s.canonicalOff());
  EXPECT_FALSE(s.echoOn());
  ASSERT_NO_FATAL_FAILURE(turnPages(s, {{"3", "press '4' for more"},
                                        {"4", "press '5' for more"},
                                        {"5", "press '6' for more"},
                                        {"6", "press '7' for more"},
                                        {"7", "press any key to exit."}}));
  s.type("q");
  EXPECT_EQ(s.wait(), 1);
  // The mode is read after wait(), since the terminal is handed back as the program ends.
  EXPECT_TRUE(s.echoOn());
}

TEST(HelpPages, AnyPageFromAnyPage) {
  PtySession s({});
  ASSERT_TRUE(s.waitFor("press '3' for more information"));
  // 5 skips ahead from page 2, 2 leaps back from page 6, and 4 skips ahead again, so a page is
  // chosen by its number and not by its neighbour.
  ASSERT_NO_FATAL_FAILURE(turnPages(s, {{"5", "press '6' for more"},
                                        {"6", "press '7' for more, and any other key to exit.\r\n"},
                                        {"2", "examples:"},
                                        {"4", "press '5' for more"}}));
  s.type("\r");
  EXPECT_EQ(s.wait(), 1);

  const std::string out = withoutCr(s.output());
  EXPECT_EQ(out.find(kBanner), 0u) << out;
  // The second kPage2 proves that key 2 printed the page again, word for word.
  expectInOrder(out, {kPage2, kPage5, "key iterations amount:", "where amount makes sense from 1500 to 500000.\n",
                      "press '7' for more, and any other key to exit.\n", kPage2,
                      "filename extensions of encrypted files:"});
  EXPECT_EQ(out.find("this tool uses vc4"), std::string::npos) << "page 3 was never asked for";
  // The key that ends the help is not echoed.
  EXPECT_TRUE(out.ends_with("press '5' for more, and any other key to exit.\n")) << out;
}

TEST(HelpPages, EveryOtherKeyEndsWithoutEcho) {
  // 1 and 8 lie just outside the page keys 2 to 7. Each key gets a session of its own, because it
  // ends the run.
  for (const std::string key : {"\r", "q", "1", "8", " ", "Q"}) {
    SCOPED_TRACE("key code " + std::to_string(static_cast<int>(key[0])));
    PtySession s({});
    ASSERT_TRUE(s.waitFor("press '3' for more information, and any other key to exit.\r\n"));
    EXPECT_FALSE(s.echoOn());
    s.type(key);
    EXPECT_EQ(s.wait(), 1);
    // The same ending as before the key: neither an echo nor another page was added.
    EXPECT_TRUE(s.output().ends_with("press '3' for more information, and any other key to exit.\r\n"))
        << s.output();
    EXPECT_TRUE(s.echoOn());
  }
}

TEST(HelpPages, CtrlCRestoresTheTerminal) {
  PtySession s({});
  ASSERT_TRUE(s.waitFor("press '3'"));
  EXPECT_FALSE(s.echoOn());
  s.type("\x03");
  s.wait();
  // The program must die of the signal itself, not exit with a code, so the result of wait() is
  // not looked at.
  EXPECT_EQ(s.signalled(), SIGINT);
  EXPECT_TRUE(s.echoOn());
}

// Standard input that is not a terminal: its bytes are the keys, and its end
// is Enter, which closes the help.

TEST(HelpText, FirstUsageAndLastPagesWordForWord) {
  testing::RunOptions o;
  // Page 2 comes unasked, 5 and 7 each bring their page, and the end of input then closes the
  // help. The exact sum of the texts leaves no room for echoed keys.
  o.stdinText = "57";
  const testing::RunResult r = testing::runVexlor({}, o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kBanner + kPage2 + kPage5 + kPage7);

  const testing::RunResult closed = testing::runVexlor({});
  EXPECT_EQ(closed.exitCode, 1);
  EXPECT_EQ(closed.out, kBanner + kPage2);
}

TEST(HelpText, CipherExtensionAndIterationPagesSayTheirPoints) {
  testing::RunOptions o;
  o.stdinText = "346";
  const testing::RunResult r = testing::runVexlor({}, o);
  EXPECT_EQ(r.exitCode, 1);
  // Each bullet is listed before its phrase, so four separate points must exist. Page ends are
  // joined to the next title in one text, which fixes the single empty line between them.
  expectInOrder(r.out, {
                           kPage2 + "\n",
                           "vc4 128-bit symmetric encryption",
                           "fully compatible to rc4 (tm)",
                           "md5/sha1 hash",
                           "brute-force",
                           "pass phrase",
                           "it should",
                           "   - ", "6 characters",
                           "   - ", "2 digits",
                           "   - ", "memplfawzk",
                           "   - ", "friends and relatives",
                           "\npress '4' for more, and any other key to exit.\n\nfilename extensions of encrypted files:\n",
                           ".vlk is added to the existing extension",
                           "VEXLOR=shortnames",
                           "store the original extension",
                           "\"have you REALLY typed the correct passphrase?\"",
                           "from 1 to 10",
                           "dots",
                           "\"how many dots do you see?\"",
                           "SHIFT/LOCK", "NUM/LOCK",
                           "VEXLOR=nodots",
                           "\n   set VEXLOR=nodots,shortnames\n",
                           "\npress '5' for more, and any other key to exit.\n\nkey iterations amount:\n",
                           "brute force",
                           "cpu power",
                           "\n   set VEXLOR=keyiter:amount\nwhere amount makes sense from 1500 to 500000.\n",
                           "creating a file hash (checksum):",
                           "\n   vexlor.exe -c infile\n",
                           "md5 hash",
                           "identical",
                       });
  // Page 6 ends with its own newline only.
  EXPECT_TRUE(r.out.ends_with("to exit.\n") && !r.out.ends_with("\n\n")) << r.out;
  EXPECT_TRUE(r.out.ends_with("\npress '7' for more, and any other key to exit.\n"));
}

// --help and -h: the summary, all at once, for a reader of today's program.

TEST(UsageSummary, OneLineForEachPartOfTodaysInterfaceWithoutPagerOrWindowsForms) {
  const testing::RunResult help = testing::runVexlor({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.err, "");
  const testing::RunResult h = testing::runVexlor({"-h"});
  EXPECT_EQ(h.exitCode, 0);
  EXPECT_EQ(h.out, help.out);

  const std::string& out = help.out;
  // rfind with position 0 can match only at the start, so 0 means the summary begins with this
  // line.
  EXPECT_EQ(out.rfind("usage: vexlor [function] [options] [-k phrase | -kf file] infile [outfile]\n", 0), 0u) << out;
  for (const char* older : {"press ", "set VEXLOR=", ".exe", "\r"}) {
    EXPECT_EQ(out.find(older), std::string::npos) << older << " in:\n" << out;
  }
  // The left column of each line, as a reader scans for it.
  for (const char* entry : {"  -kf file ", "  -dr ", "  - ", "  threads:N ", "  verbose ", "  keyiter:N ",
                            "  -memtest ", "  -selftest [initial_size [delay_ms]] ", "  --version ",
                            "  --help, -h ", "  -remove, -rm file... ", "  0 ", "  1 "}) {
    // The newline ties the entry to the left edge. Without it, "  0 " could match in the middle of
    // another line.
    EXPECT_NE(out.find(std::string("\n") + entry), std::string::npos) << "no line for " << entry << " in:\n" << out;
  }
  for (const std::string& line : testing::lines(out)) {
    // 79 leaves the last column of an 80-column terminal free, so no line wraps.
    EXPECT_LE(line.size(), 79u) << "wider than a terminal: " << line;
  }
}

}  // namespace
}  // namespace vexlor
