// The shell completions: found by bash-completion and by zsh where the
// install puts them, and offering what the parser accepts at each place of
// the command line.  Skipped where bash and the bash-completion package, or
// zsh, are missing (the CI step installs them).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "cli/settings.h"
#include "support/pty_session.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBash = "/bin/bash";
constexpr const char* kBashCompletion = "/usr/share/bash-completion/bash_completion";

const fs::path kBuildDir = fs::path(VEXLOR_BINARY).parent_path();

// `cmake --install` of this build tree into `prefix`.
void installInto(const std::string& prefix) {
  const std::string cmake = testing::buildCacheEntry("CMAKE_COMMAND");
  ASSERT_FALSE(cmake.empty());
  testing::RunOptions o;
  o.program = cmake;
  const auto r = testing::runVexlor({"--install", kBuildDir.string(), "--prefix", prefix}, o);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
}

class CompletionTest : public ::testing::Test {
 protected:
  void makeFiles() {
    for (const char* name : {"notes.txt", "notes.vlk", "notes.enc", "report.pdf.vlk", "image.iso", "my file.vlk",
                             "UPPER.VLK"}) {
      testing::writeText(work_.file(name), "x");
    }
    fs::create_directory(work_.file("box"));
    testing::writeText(work_.file("box/inner.vlk"), "x");
    testing::writeText(work_.file("box/inner.txt"), "x");
  }

  testing::TempDir work_;
  testing::TempDir prefix_;
};

class BashCompletion : public CompletionTest {
 protected:
  void SetUp() override {
    if (access(kBash, X_OK) != 0) GTEST_SKIP() << kBash << " is not installed";
    if (access(kBashCompletion, R_OK) != 0) GTEST_SKIP() << "the bash-completion package is not installed";
    makeFiles();
  }

  // What _vexlor offers for the words, the last being the one completed
  // (words with blanks are not supported here), sorted.
  std::vector<std::string> offered(const std::vector<std::string>& words) {
    const std::string driver = scripts_.file("driver.sh");
    testing::writeText(driver,
                       std::string("source ") + kBashCompletion + "\n" +
                           "source '" + testing::dataPath("../../completions/vexlor.bash") + "'\n"
                           "COMP_WORDS=(\"$@\")\n"
                           "COMP_CWORD=$(($# - 1))\n"
                           "COMP_LINE=\"$*\"\n"
                           "COMP_POINT=${#COMP_LINE}\n"
                           "_vexlor vexlor \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
                           "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    testing::RunOptions o;
    o.program = kBash;
    o.cwd = work_.path();
    std::vector<std::string> args = {driver};
    args.insert(args.end(), words.begin(), words.end());
    const auto r = testing::runVexlor(args, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> out;
    for (const std::string& line : testing::lines(r.out)) {
      if (!line.empty()) out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  testing::TempDir scripts_;
};

using Offer = std::vector<std::string>;

TEST_F(BashCompletion, OffersWhatTheParserTakesAtEachPlace) {
  const Offer containers = {"UPPER.VLK", "box", "my file.vlk", "notes.vlk", "report.pdf.vlk"};
  const Offer everything = {"UPPER.VLK", "box",       "image.iso", "my file.vlk",
                            "notes.enc", "notes.txt", "notes.vlk", "report.pdf.vlk"};
  const Offer options = {"--fail-fast", "--json", "-C", "-T", "-a", "-c", "-cs", "-d", "-dr", "-e", "-f", "-k", "-kf",
                         "-m", "-o", "-q", "-q2", "-r", "-remove", "-rm", "-t", "-vc4"};
  Offer firstWord = options;
  firstWord.insert(firstWord.end(), {"--help", "--version", "-h", "-memtest", "-selftest"});
  std::sort(firstWord.begin(), firstWord.end());

  const struct {
    std::vector<std::string> words;
    Offer expected;
  } cases[] = {
      {{"vexlor", "-"}, firstWord},
      {{"vexlor", "-e", "-"}, options},
      {{"vexlor", "-c"}, {"-c", "-cs"}},
      {{"vexlor", "-s"}, {"-selftest"}},
      {{"vexlor", "--"}, {"--fail-fast", "--help", "--json", "--version"}},
      {{"vexlor", "-e", "--"}, {"--fail-fast", "--json"}},
      // Decryption and the tests take containers, and directories to go on.
      {{"vexlor", "-d", ""}, containers},
      {{"vexlor", "-t", ""}, containers},
      {{"vexlor", "-T", "-q", ""}, containers},
      {{"vexlor", "-d", "-f", "-k", "phrase", ""}, containers},
      // After -kf any file holds the phrase; the input follows it.
      {{"vexlor", "-d", "-kf", ""}, everything},
      {{"vexlor", "-kf", "ima"}, {"image.iso"}},
      {{"vexlor", "-d", "-kf", "image.iso", ""}, containers},
      {{"vexlor", "-e", "-kf", "image.iso", "notes.txt", "no"}, {"notes.enc", "notes.txt", "notes.vlk"}},
      {{"vexlor", "-t", "-kf", "image.iso", "notes.vlk", ""}, {}},
      {{"vexlor", "-d", "no"}, {"notes.vlk"}},
      {{"vexlor", "-d", "box/"}, {"box/inner.vlk"}},
      // Anything else takes any file: the direction comes from the content.
      {{"vexlor", ""}, everything},
      {{"vexlor", "-e", "no"}, {"notes.enc", "notes.txt", "notes.vlk"}},
      {{"vexlor", "-C", "box/"}, {"box/inner.txt", "box/inner.vlk"}},
      {{"vexlor", "-e", "-k", "phrase", "notes.txt", "no"}, {"notes.enc", "notes.txt", "notes.vlk"}},
      {{"vexlor", "-d", "notes.vlk", "no"}, {"notes.enc", "notes.txt", "notes.vlk"}},
      {{"vexlor", "-q", "-remove", "notes.txt", "no"}, {"notes.enc", "notes.txt", "notes.vlk"}},
      // With -m every name is an input; -o takes a folder, then the options
      // go on.
      {{"vexlor", "-d", "-m", "notes.vlk", "report.pdf.vlk", ""}, containers},
      {{"vexlor", "-m", "-k", "phrase", "notes.txt", "image.iso", "no"}, {"notes.enc", "notes.txt", "notes.vlk"}},
      {{"vexlor", "-e", "-m", "-o", ""}, {"box"}},
      {{"vexlor", "-m", "-o", "box", "-"}, options},
      {{"vexlor", "-t", "-m", "-r", "-o", "box", "no"}, {"notes.vlk"}},
      // The pass phrase, the output of a run that writes none, and anything
      // after the output name get nothing.
      {{"vexlor", "-k", ""}, {}},
      {{"vexlor", "-d", "-k", "no"}, {}},
      {{"vexlor", "-t", "notes.vlk", ""}, {}},
      {{"vexlor", "-c", "notes.txt", ""}, {}},
      {{"vexlor", "-d", "notes.vlk", "out", ""}, {}},
      {{"vexlor", "-selftest", ""}, {}},
      {{"vexlor", "-selftest", "100", ""}, {}},
      {{"vexlor", "-memtest", ""}, {}},
      {{"vexlor", "--help", ""}, {}},
      {{"vexlor", "--version", "-"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    EXPECT_EQ(offered(c.words), c.expected);
  }
}

bool standsFirstOnly(OptionKind kind) {
  return kind == OptionKind::selfTest || kind == OptionKind::memoryTest || kind == OptionKind::help ||
         kind == OptionKind::version;
}

// Every option of the program's table, at each place the parser gives it:
// offered where it may stand, and followed by what the parser takes after it.
TEST_F(BashCompletion, KnowsEveryOptionOfTheProgram) {
  const Offer containers = {"UPPER.VLK", "box", "my file.vlk", "notes.vlk", "report.pdf.vlk"};
  const Offer everything = {"UPPER.VLK", "box",       "image.iso", "my file.vlk",
                            "notes.enc", "notes.txt", "notes.vlk", "report.pdf.vlk"};
  Offer anywhere, first;
  for (const ProgramOption& option : programOptions()) {
    for (const char* spelling : {option.spelling, option.alias}) {
      if (spelling == nullptr) continue;
      first.push_back(spelling);
      if (!standsFirstOnly(option.kind)) anywhere.push_back(spelling);
    }
  }
  std::sort(first.begin(), first.end());
  std::sort(anywhere.begin(), anywhere.end());
  EXPECT_EQ(offered({"vexlor", "-"}), first);
  EXPECT_EQ(offered({"vexlor", "-q", "-"}), anywhere);

  for (const ProgramOption& option : programOptions()) {
    SCOPED_TRACE(option.spelling);
    const std::string o = option.spelling;
    switch (option.kind) {
      case OptionKind::function:
      case OptionKind::modifier: {
        Settings s;
        option.apply(s);
        const bool reads = isGiven(s.function) && !readsPlainText(s.function);
        EXPECT_EQ(offered({"vexlor", o, ""}), reads ? containers : everything);
        const bool writes = writesOutput(s.function);
        EXPECT_EQ(offered({"vexlor", o, "notes.vlk", ""}), writes ? everything : Offer{});
        break;
      }
      case OptionKind::phrase:
        EXPECT_EQ(offered({"vexlor", o, ""}), Offer{});
        EXPECT_EQ(offered({"vexlor", o, "phrase", ""}), everything);
        break;
      case OptionKind::phraseFile:
      case OptionKind::removal:
        EXPECT_EQ(offered({"vexlor", o, ""}), everything);
        EXPECT_EQ(offered({"vexlor", o, "image.iso", ""}), everything);
        break;
      case OptionKind::many:
        EXPECT_EQ(offered({"vexlor", o, ""}), everything);
        EXPECT_EQ(offered({"vexlor", "-m", o, "notes.vlk", "image.iso", ""}), everything);
        break;
      case OptionKind::outputFolder:
        EXPECT_EQ(offered({"vexlor", o, ""}), Offer{"box"});
        EXPECT_EQ(offered({"vexlor", "-m", o, "box", ""}), everything);
        break;
      default:
        EXPECT_EQ(offered({"vexlor", o, ""}), Offer{});
    }
  }
}

// An interactive bash with bash-completion, as a user has it: the file is
// loaded from the installed tree on the first completion of a vexlor line,
// and a TAB after -d completes to the only container.
TEST_F(BashCompletion, LoadedFromTheInstalledTreeOnFirstUse) {
  installInto(prefix_.path());

  testing::PtySession s({"--norc", "--noprofile", "-i"}, work_.path(),
                        {{"HOME", work_.path()},
                         {"INPUTRC", "/dev/null"},
                         {"TERM", "dumb"},
                         {"PS1", "$ "},
                         {"XDG_DATA_DIRS", prefix_.path() + "/share"},
                         {"BASH_COMPLETION_USER_DIR", work_.file("none")}},
                        kBash);
  s.type(std::string("source ") + kBashCompletion + "; complete -p vexlor; echo loaded=$?\r");
  ASSERT_TRUE(s.waitFor("loaded=1")) << s.output();  // nothing before the first use

  s.type("vexlor -d no\t");
  EXPECT_TRUE(s.waitFor("vexlor -d notes.vlk ")) << s.output();
  s.type("\x15");  // discard the line
  s.type("complete -p vexlor\r");
  EXPECT_TRUE(s.waitFor("complete -F _vexlor vexlor")) << s.output();
  s.type("vexlor -e notes.t\t");
  EXPECT_TRUE(s.waitFor("vexlor -e notes.txt ")) << s.output();
  s.type("\x15");
  s.type("exit\r");
  EXPECT_EQ(s.wait(), 0) << s.output();
}

// An interactive zsh that finds the installed file through fpath: the
// same reading of the command line, and the keywords of VEXLOR after
// "VEXLOR=", each with a separator to go on, keyiter: ready for its number.
TEST_F(CompletionTest, ZshCompletesOptionsContainersAndSettings) {
  std::string zsh;
  for (const char* candidate : {"/usr/bin/zsh", "/bin/zsh"}) {
    if (access(candidate, X_OK) == 0) zsh = candidate;
  }
  if (zsh.empty()) GTEST_SKIP() << "zsh is not installed";
  makeFiles();
  installInto(prefix_.path());

  testing::PtySession s({"-f", "-i"}, work_.path(),
                        {{"HOME", work_.path()}, {"ZDOTDIR", work_.path()}, {"TERM", "dumb"}, {"PS1", "$ "}}, zsh);
  s.type("fpath=(" + prefix_.path() + "/share/zsh/site-functions $fpath); autoload -Uz compinit; compinit -u -D; echo ready\r");
  ASSERT_TRUE(s.waitFor("ready\r\n")) << s.output();
  const struct {
    const char* typed;
    const char* completed;
  } cases[] = {
      {"vexlor -d no", "vexlor -d notes.vlk "},
      {"vexlor -e notes.t", "vexlor -e notes.txt "},
      {"vexlor -q -remove notes.e", "vexlor -q -remove notes.enc "},
      {"vexlor -vc", "vexlor -vc4 "},
      {"vexlor -m --js", "vexlor -m --json "},
      {"vexlor -d -m notes.vlk no", "vexlor -d -m notes.vlk notes.vlk "},
      {"vexlor -mem", "vexlor -memtest "},
      {"vexlor --he", "vexlor --help "},
      {"vexlor --v", "vexlor --version "},
      // The file after -kf, then the input: containers for decryption.
      {"vexlor -d -kf ima", "vexlor -d -kf image.iso "},
      {"vexlor -d -kf image.iso no", "vexlor -d -kf image.iso notes.vlk "},
      {"VEXLOR=no", "VEXLOR=nodots,"},
      {"VEXLOR=nodots,sh", "VEXLOR=nodots,shortnames,"},
      {"VEXLOR=ver", "VEXLOR=verbose,"},
      {"VEXLOR=key", "VEXLOR=keyiter:"},
      {"VEXLOR=thr", "VEXLOR=threads:"},
      {"VEXLOR=nodots,threads:4,sh", "VEXLOR=nodots,threads:4,shortnames,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    s.type(std::string(c.typed) + "\t");
    EXPECT_TRUE(s.waitFor(c.completed, 5000)) << s.output().substr(s.output().size() > 500 ? s.output().size() - 500 : 0);
    s.type("\x15");  // discard the line
  }
  s.type("exit\r");
  EXPECT_EQ(s.wait(), 0);
}

}  // namespace
}  // namespace vexlor
