/*
 * Prints the paged help, the --help summary and the version on standard output. The paged help is
 * a set of fixed texts that runHelp() leafs through, each key press choosing the page to show
 * next. The summary is built mainly from the tables of options.cc: printOptionsOf() picks options
 * by kind, leftColumn() joins their words and printSummaryLine() aligns them. A new row of a
 * listed kind therefore appears in the summary by itself, while the pages have to be edited by
 * hand.
 */
#include "app/help.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "app/options.h"
#include "cli/vexlor.h"
#include "keys/iterations.h"
#include "platform/console.h"
#include "vexlor/version.h"

namespace vexlor {

// A const pointer at namespace scope would be private to its source file; the extern declaration
// in help.h gives this one external linkage. It stays outside the unnamed namespace for the same
// reason.
const char* const pszHelpBanner =
    "Open Vexlor - 128-bit portable file encryption\n"
    "Version " VEXLOR_VERSION_STRING " of Jun-2023. Not related to linux vexlor.";

namespace {

// The page texts shown with puts() end without a newline, because puts() adds it. The digit named
// in the closing prompt has to match the case in runHelp() that shows the following page.
const char* const pszPage2 =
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
    "press '3' for more information, and any other key to exit.";

const char* const pszPage3 =
    "\n"
    "this tool uses vc4 128-bit symmetric encryption.\n"
    "vc4 is an algorithm fully compatible to rc4 (tm).\n"
    "the key is built from a combined md5/sha1 hash\n"
    "of the pass phrase that you enter.\n"
    "\n"
    "the program does its best to protect against brute-force\n"
    "and plaintext attacks, but the security of your data relies\n"
    "vitally on the pass phrase you choose. it should\n"
    "\n"
    "   - have at least 6 characters (complete sentences\n"
    "     with blanks are allowed),\n"
    "   - contain at least 2 digits,\n"
    "   - or else use non-existing words like memplfawzk,\n"
    "   - have nothing to do with your friends and relatives.\n"
    "\n"
    "press '4' for more, and any other key to exit.";

// The setting words shortnames and nodots also stand in the keyword table of options.cc; a renamed
// keyword has to be changed in both places.
const char* const pszPage4 =
    "\n"
    "filename extensions of encrypted files:\n"
    "\n"
    "   by default, .vlk is added to the existing extension\n"
    "   on encryption. this may be changed by setting\n"
    "   VEXLOR=shortnames; the program will then replace the\n"
    "   old extension by .vlk, and store the original extension\n"
    "   in the file header.\n"
    "\n"
    "\"have you REALLY typed the correct passphrase?\"\n"
    "\n"
    "   a pass phrase checksum from 1 to 10 is displayed as a row\n"
    "   of dots behind the entered pass phrase. the same pass phrase\n"
    "   always gives the same number of dots, so a sender may ask\n"
    "   the recipient \"how many dots do you see?\", and on a mismatch\n"
    "   tell the recipient to check the keyboard SHIFT/LOCK or\n"
    "   NUM/LOCK keys. this feature can be turned off by setting\n"
    "   VEXLOR=nodots.\n"
    "\n"
    "several settings may be combined in the variable, like\n"
    "   set VEXLOR=nodots,shortnames\n"
    "\n"
    "press '5' for more, and any other key to exit.";

// Functions and options are listed here without their leading dash. The list is separate from the
// option table, so a new option does not show up on this page unless it is added by hand.
const char* const pszPage5 =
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
    "press '6' for more, and any other key to exit.";

// printf format: the number is the least automatically chosen count.
const char* const pszPage6 =
    "\n"
    "key iterations amount:\n"
    "\n"
    "   to slow down brute force attacks, the program iterates\n"
    "   many times over the entered key before using its hash\n"
    "   for en/decryption. in the encryption case, the number\n"
    "   of times is determined by your machine's cpu power.\n"
    "   the amount may be preselected by setting\n"
    "   set VEXLOR=keyiter:amount\n"
    "where amount makes sense from %ld to 500000.\n"
    "\n"
    "creating a file hash (checksum):\n"
    "\n"
    "   vexlor.exe -c infile\n"
    "\n"
    "   creates an md5 hash of the file, which could be used\n"
    "   to check whether two files are identical.\n"
    "\n"
    "press '7' for more, and any other key to exit.\n";

// What the first pages, written for an older program, do not tell.
const char* const pszPage7 =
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
    "press any key to exit.";

// One line of the summary: the words on the left, the help in a column.
void printSummaryLine(const std::string& left, const char* help) {
  // The help starts after 24 characters: two blanks of indent and a left-aligned field of 22. For
  // "-e" the field holds the two letters and 20 blanks. The two blanks appended to the left text
  // keep a gap when it overflows the field: "-selftest [initial_size [delay_ms]]" has 35
  // characters, so its help simply starts two blanks further on.
  constexpr std::size_t kColumn = 24;
  std::printf("  %-*s%s\n", static_cast<int>(kColumn - 2), (left + "  ").c_str(), help);
}

// Gives for example "-remove, -rm file...". A missing alias is a null pointer, but a missing
// argument is an empty string: its first character is read without a null check, so a table row
// must not hold null there.
std::string leftColumn(const ProgramOption& option) {
  std::string left = option.spelling;
  if (option.alias != nullptr) left = left + ", " + option.alias;
  if (option.argument[0] != '\0') left = left + " " + option.argument;
  return left;
}

// Walks the option table once, so the lines come out in table order, whatever the order of the
// kinds passed in. A kind that no call in printUsageSummary() names is silently left out of the
// summary.
void printOptionsOf(std::initializer_list<OptionKind> kinds) {
  for (const ProgramOption& option : programOptions()) {
    if (std::find(kinds.begin(), kinds.end(), option.kind) != kinds.end()) {
      printSummaryLine(leftColumn(option), option.help);
    }
  }
}

}  // namespace

int printUsageSummary() {
  // pszUsageLine begins with "usage: ", seven characters, and the seven blanks before the other
  // forms line them up under its first word after that.
  std::printf("%s\n"
              "       %s\n"
              "       vexlor [-q | -q2] -remove file...\n"
              "       vexlor -selftest [initial_size [delay_ms]]\n"
              "       vexlor -memtest | --help | --version\n"
              "       vexlor            (no arguments: the paged help)\n"
              "\nfunctions (without one a container is decrypted, any other file encrypted):\n",
              pszUsageLine, pszManyUsageLine);
  printOptionsOf({OptionKind::function});
  std::puts("options (before the names):");
  printOptionsOf({OptionKind::modifier, OptionKind::phrase, OptionKind::phraseFile});
  std::puts("many inputs (the key iteration count is calibrated once for the whole run):");
  printOptionsOf({OptionKind::many, OptionKind::outputFolder});
  // Under the options, as their continuation: no option of its own.
  printSummaryLine("", "a line per file in order, then a summary;");
  printSummaryLine("", "-c, -cs, -C: md5sum and sha1sum lines on stdout;");
  printSummaryLine("", "-q: only the failures are told");
  std::puts("names:");
  // A lone dash is a name and has no row in the option table, so its line is written out here.
  printSummaryLine("-", "as infile standard input, as outfile standard output");
  std::puts("commands:");
  printOptionsOf({OptionKind::removal, OptionKind::selfTest, OptionKind::memoryTest, OptionKind::help,
                  OptionKind::version});
  std::puts("settings (keywords anywhere in the environment variable VEXLOR):");
  // Keyword and argument are joined without a blank, because the keyword brings its own colon:
  // "keyiter:" and "N" print as keyiter:N.
  for (const SettingKeyword& k : settingKeywords()) printSummaryLine(std::string(k.keyword) + k.argument, k.help);
  std::puts("exit codes:");
  printSummaryLine("0", "the run completed (-remove, --help, --version included)");
  printSummaryLine("1", "failure, usage error, declined overwrite, paged help");
  printSummaryLine("", "with -m: any file failed, refused, left or with a loss");
  return 0;
}

int printVersion() {
  std::printf("vexlor %s\n", kVersion);
  return 0;
}

int runHelp(Env& env) {
  // Done before any page is printed, so that a key pressed as soon as the prompt appears is not
  // echoed into the text.
  prepareKeyboard(env);
  std::puts(pszHelpBanner);
  // Starting with '2' shows the first page without waiting for a key. After that the keys need not
  // follow the order of the prompts: '5' on the first page jumps ahead, and '2' comes back to it.
  int key = '2';
  for (;;) {
    switch (key) {
      case '2': std::puts(pszPage2); break;
      case '3': std::puts(pszPage3); break;
      case '4': std::puts(pszPage4); break;
      case '5': std::puts(pszPage5); break;
      // This page is a printf format, so a literal percent sign in it would have to be doubled;
      // the other pages go through puts() and need no such care. The cast makes the argument match
      // %ld whatever the type of the constant.
      case '6': std::printf(pszPage6, static_cast<long>(kMinAutoIterations)); break;
      case '7': std::puts(pszPage7); break;
      default: return 1;
    }
    // The page may still sit in the output buffer, above all when output is not a terminal;
    // without the flush the program could wait for a key before its prompt is visible.
    std::fflush(stdout);
    key = waitForKeyPress(env);
  }
}

}  // namespace vexlor
