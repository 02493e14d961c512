// The command line as the user meets it (the built binary in a scratch
// folder), and the settings the parser leaves in the engine.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/parser.h"
#include "cli/vexlor.h"
#include "support/console_engine.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::RunOptions;
using testing::runVexlor;
using testing::TempDir;

struct UsageCase {
  std::vector<std::string> args;
  std::string out;
  int exitCode;
};

const std::string kUsageLine = "usage: vexlor [function] [options] [-k phrase | -kf file] infile [outfile]\n";

std::string unknown(const std::string& word) { return "unknown option " + word + "\n" + kUsageLine; }

// file.txt exists in the folder, missing.txt does not.
const UsageCase kUsageCases[] = {
    {{"-e", "file.txt", "out.vlk", "extra"}, "unexpected parameter: \"extra\"\n", 1},
    // The surplus argument is found before the input is looked for.
    {{"-e", "missing.txt", "out.vlk", "extra"}, "unexpected parameter: \"extra\"\n", 1},
    {{"-k", "pp", "file.txt", "out.vlk", "-f"}, "unexpected parameter: \"-f\"\n", 1},
    {{"-x", "file.txt"}, unknown("-x"), 1},
    {{"-E"}, unknown("-E"), 1},
    {{"--verbose", "file.txt"}, unknown("--verbose"), 1},
    {{"-q", "--", "file.txt"}, unknown("--"), 1},
    // The words after an unknown option are out of place only because of it.
    {{"-x", "file.txt", "out.vlk", "extra"}, unknown("-x"), 1},
    {{"-x", "-d"}, unknown("-x"), 1},
    {{"-x", "-remove", "file.txt"}, unknown("-x"), 1},
    {{"-\x1b[2J"}, unknown("-\\e[2J"), 1},
    {{"missing.txt"}, "input file missing.txt not found\n", 1},
    // After -k the pass phrase and the input follow whatever they look like.
    {{"-k", "pp", "-e", "file.txt"}, "input file -e not found\n", 1},
    {{"-e"}, "no input filename given.\n", 1},
    {{"-c", "-d"}, "no input filename given.\n", 1},
    {{"-f"}, "no input filename given.\n", 1},
    {{"-q2", "-a"}, "no input filename given.\n", 1},
    {{"-k", "phrase"}, "no input filename given.\n", 1},
    {{"-q", "-remove"}, "", 0},
    {{"-q2", "-rm"}, "", 0},
    {{"-remove"}, "removed 0 files with 0 bytes\n", 0},
    {{"-rm"}, "removed 0 files with 0 bytes\n", 0},
    // The self-test commands count only as the first argument, --help and
    // --version only alone.
    {{"-e", "-selftest"}, unknown("-selftest"), 1},
    {{"-q", "-memtest"}, unknown("-memtest"), 1},
    {{"--version", "extra"}, unknown("--version"), 1},
    {{"--help", "file.txt"}, unknown("--help"), 1},
    {{"-c", "-h"}, unknown("-h"), 1},
    // A name that is no option is taken for an output, which is no file yet.
    {{"-e", "-k", "pp", "missing.txt", "-x"}, "input file missing.txt not found\n", 1},
};

TEST(CommandLine, UsageErrorsAndEmptyRemovalGiveTheirMessageAndExitCode) {
  TempDir dir;
  testing::writeText(dir.file("file.txt"), "hello\n");
  for (const UsageCase& c : kUsageCases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const testing::RunResult r = runVexlor(c.args, inDir(dir));
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(testing::fileExists(dir.file("out.vlk")));
  }
  EXPECT_EQ(testing::readText(dir.file("file.txt")), "hello\n");
}

TEST(CommandLine, ArgumentsAfterThePassPhraseAreInputAndOutputWhateverTheyLookLike) {
  TempDir dir;
  testing::writeText(dir.file("-e"), "a file named like an option\n");
  ASSERT_EQ(runVexlor({"-q", "-k", "pp", "-e", "-x"}, inDir(dir)).exitCode, 0);
  ASSERT_EQ(testing::readText(dir.file("-x")).substr(0, 8), "VEXLOR/1");
  ASSERT_EQ(runVexlor({"-q", "-d", "-k", "pp", "-x", "back.txt"}, inDir(dir)).exitCode, 0);
  EXPECT_EQ(testing::readText(dir.file("back.txt")), "a file named like an option\n");
}

// Where an option stands, a file that really bears an unknown option's name,
// or the name of a command that stands only first or alone, is the input.
TEST(CommandLine, AFileNamedLikeAnOptionIsStillTheInput) {
  TempDir dir;
  const std::string md5OfHello = "B1946AC92492D2347C6235B4D2611184";
  for (const char* name : {"-x", "--verbose", "--version", "--help", "-h", "-selftest", "-memtest"}) {
    SCOPED_TRACE(name);
    testing::writeText(dir.file(name), "hello\n");
    const testing::RunResult r = runVexlor({"-c", name}, inDir(dir));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, md5OfHello + "\n");
  }
  // Taken as the input, it is followed by the output name.
  const testing::RunResult named = runVexlor({"-q", "-x", "x.vlk", "extra"}, inDir(dir));
  EXPECT_EQ(named.exitCode, 1);
  EXPECT_EQ(named.out, "unexpected parameter: \"extra\"\n");
}

// Every spelling the program knows, where the output name goes, was meant
// as an option and becomes no file.
TEST(CommandLine, EveryOptionNameIsRefusedAsTheOutputName) {
  TempDir dir;
  testing::writeText(dir.file("file.txt"), "hello\n");
  std::vector<std::string> names;
  for (const ProgramOption& option : programOptions()) {
    names.push_back(option.spelling);
    if (option.alias != nullptr) names.push_back(option.alias);
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const testing::RunResult r = runVexlor({"-q", "-e", "-f", "-k", "pp", "file.txt", name}, inDir(dir));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "error: options come before the file names: \"" + name + "\" after \"file.txt\"\n");
    EXPECT_EQ(testing::listDir(dir.path()), std::vector<std::string>{"file.txt"});
  }
}

TEST(CommandLine, AskAtEndAddsOneNewlineToASuccessfulRun) {
  TempDir dir;
  testing::writeText(dir.file("file.txt"), "hello\n");
  const auto quiet = runVexlor({"-q", "-f", "-k", "pp", "file.txt", "a.vlk"}, inDir(dir));
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out, "");
  const auto asked = runVexlor({"-q", "-a", "-f", "-k", "pp", "file.txt", "a.vlk"}, inDir(dir));
  EXPECT_EQ(asked.exitCode, 0);
  EXPECT_EQ(asked.out, "\n");
  // Not after a failure.
  const auto failed = runVexlor({"-q", "-a", "-t", "file.txt"}, inDir(dir));
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.out.find("\n\n"), std::string::npos) << failed.out;
}

// --- the fields the parser sets ------------------------------------------

struct Parsed {
  int result;
  int exitCode;
  std::unique_ptr<testing::ConsoleVexlor> engine = std::make_unique<testing::ConsoleVexlor>();
};

// "IN" stands for an existing file.
Parsed parse(std::vector<std::string> args, const std::string& in) {
  args.insert(args.begin(), "vexlor");
  for (std::string& a : args) {
    if (a == "IN") a = in;
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Parsed p;
  p.exitCode = -7;
  ::testing::internal::CaptureStdout();
  p.result = p.engine->parseCommandLine(static_cast<int>(args.size()), argv.data(), &p.exitCode);
  ::testing::internal::GetCapturedStdout();
  return p;
}

struct FieldCase {
  std::vector<std::string> args;
  Function function;
  int guiMode;
};

const FieldCase kFieldCases[] = {
    // Without a function the scan chooses the direction.
    {{"IN"}, Function::chosenByScan, 1},
    {{"-e", "IN"}, Function::encrypt, 0},
    {{"-d", "IN"}, Function::decrypt, 0},
    {{"-dr", "IN"}, Function::recover, 0},
    {{"-t", "IN"}, Function::testOuter, 0},
    {{"-T", "IN"}, Function::testInner, 0},
    {{"-c", "IN"}, Function::digestMd5, 0},
    {{"-cs", "IN"}, Function::digestSha1, 0},
    {{"-C", "IN"}, Function::digestBoth, 0},
    // A later option replaces the direction and keeps an earlier test or
    // digest.
    {{"-t", "-e", "IN"}, Function::digestMd5Listing, 0},
    {{"-T", "-e", "IN"}, Function::plainInnerTest, 0},
    {{"-c", "-d", "IN"}, Function::testOuterQuiet, 0},
    {{"-cs", "-T", "IN"}, Function::testInnerQuiet, 0},
    {{"-c", "-T", "-e", "IN"}, Function::plainInnerTestQuiet, 0},
    {{"-cs", "-T", "-t", "-e", "IN"}, Function::digestSha1, 0},
    {{"-C", "-d", "-c", "IN"}, Function::digestMd5, 0},
    {{"-T", "-t", "IN"}, Function::testOuter, 0},
    {{"-e", "-d", "IN", "out"}, Function::decrypt, 0},
    // Recovery is decryption until another function follows.
    {{"-e", "-dr", "IN"}, Function::recover, 0},
    {{"-dr", "-e", "IN"}, Function::encrypt, 0},
    {{"-dr", "-d", "IN"}, Function::decrypt, 0},
    {{"-dr", "-T", "IN"}, Function::testInner, 0},
    {{"-T", "-dr", "IN"}, Function::recoverInnerTest, 0},
    {{"-t", "-dr", "IN"}, Function::recoverOuterTest, 0},
    {{"-c", "-t", "-dr", "IN"}, Function::recoverOuterTestQuiet, 0},
    {{"-c", "-T", "-dr", "IN"}, Function::recoverInnerTestQuiet, 0},
};

TEST(ParseCommandLine, FunctionOptionsMakeOneFunction) {
  TempDir dir;
  const std::string in = dir.file("in.txt");
  testing::writeText(in, "x");
  for (const FieldCase& c : kFieldCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Parsed p = parse(c.args, in);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.exitCode, 0);
    const Vexlor& v = *p.engine;
    EXPECT_EQ(v.settings.function, c.function);
    EXPECT_EQ(v.settings.guiMode, c.guiMode);
    EXPECT_EQ(v.names.infile.fullname, in);
  }
}

TEST(ParseCommandLine, OtherOptionsPassPhraseAndNames) {
  TempDir dir;
  const std::string in = dir.file("in.txt");
  testing::writeText(in, "x");

  Parsed p = parse({"-f", "-q", "-a", "-vc4", "IN"}, in);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.engine->settings.forceOverwrite, 1);
  EXPECT_EQ(p.engine->settings.quiet, quietOutput);
  EXPECT_EQ(p.engine->settings.askAtEnd, 1);
  EXPECT_EQ(p.engine->settings.algorithm, algorithmVc4);
  EXPECT_EQ(p.engine->secrets.key, nullptr);
  EXPECT_FALSE(p.engine->names.outfileName.has_value());

  EXPECT_EQ(parse({"-q", "-q2", "IN"}, in).engine->settings.quiet, halfQuietOutput);
  EXPECT_EQ(parse({"-q2", "-q", "IN"}, in).engine->settings.quiet, quietOutput);

  // The pass phrase is copied out of the argument vector, whose bytes every
  // user can read in /proc, and the argument is overwritten with zeros.
  std::string phrase = "my phrase";
  std::string inArg = in, outArg = "out name.vlk", program = "vexlor", k = "-k";
  char* argv[] = {program.data(), k.data(), phrase.data(), inArg.data(), outArg.data(), nullptr};
  testing::ConsoleVexlor v;
  int exitCode = -7;
  EXPECT_EQ(v.parseCommandLine(5, argv, &exitCode), 0);
  EXPECT_EQ(exitCode, 0);
  ASSERT_NE(v.secrets.key, nullptr);
  EXPECT_NE(v.secrets.key, phrase.data());
  EXPECT_STREQ(v.secrets.key, "my phrase");
  EXPECT_EQ(phrase, std::string(9, '\0'));
  ASSERT_TRUE(v.names.outfileName.has_value());
  EXPECT_EQ(*v.names.outfileName, "out name.vlk");
  EXPECT_EQ(v.settings.guiMode, 0);
}

TEST(ParseCommandLine, StopsWithTheExitCodeTheRunEndsWith) {
  TempDir dir;
  const std::string in = dir.file("in.txt");
  testing::writeText(in, "x");

  Parsed noInput = parse({"-e"}, in);
  EXPECT_NE(noInput.result, 0);
  EXPECT_EQ(noInput.exitCode, 1);
  EXPECT_EQ(noInput.engine->settings.guiMode, 1);  // set on the way, without effect

  Parsed missing = parse({"-d", dir.file("missing")}, in);
  EXPECT_NE(missing.result, 0);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.engine->names.infile.fullname, "");
  EXPECT_EQ(missing.engine->settings.function, Function::decrypt);  // what is set stays set

  Parsed surplus = parse({"IN", "out", "more"}, in);
  EXPECT_NE(surplus.result, 0);
  EXPECT_EQ(surplus.exitCode, 1);

  Parsed removal = parse({"-q", "-remove"}, in);
  EXPECT_NE(removal.result, 0);
  EXPECT_EQ(removal.exitCode, 0);
  EXPECT_TRUE(testing::fileExists(in));
}


// --- many inputs (-m) ------------------------------------------------------

namespace many {

const std::string kOnlyWithMany = " goes with -m, a run over many inputs\n";
const std::string kNoStandardInput =
    "error: with -m every name is a file to read; - (standard input) can't be one\n";

// file.txt exists in the folder.  Each is refused before anything is read
// or written.
const UsageCase kManyUsageCases[] = {
    {{"-r", "file.txt"}, "error: -r" + kOnlyWithMany, 1},
    {{"-e", "--json", "-k", "pp", "file.txt"}, "error: --json" + kOnlyWithMany, 1},
    {{"--fail-fast", "-r", "-e", "file.txt", "out.vlk"}, "error: --fail-fast" + kOnlyWithMany, 1},
    {{"-o", "out", "missing.txt"}, "error: -o" + kOnlyWithMany, 1},
    {{"-m", "-e", "-o"}, "error: -o needs a folder for the outputs\n", 1},
    // The single run's order stays: a surplus argument first.
    {{"-r", "file.txt", "out.vlk", "extra"}, "unexpected parameter: \"extra\"\n", 1},
    {{"-m", "-e", "file.txt", "-"}, kNoStandardInput, 1},
    {{"-m", "-k", "pp", "-"}, kNoStandardInput, 1},
    {{"-m", "-e", "file.txt", "other name", "-f"},
     "error: options come before the file names: \"-f\" after \"other name\"\n", 1},
    {{"-m", "-e", "file.txt", "-o", "out"}, "error: options come before the file names: \"-o\" after \"file.txt\"\n", 1},
    {{"-m", "-x", "file.txt"}, unknown("-x"), 1},
    {{"-m"}, "no input filename given.\n", 1},
    {{"-m", "-k", "pp"}, "no input filename given.\n", 1},
    {{"-e", "-m", "-r", "-o", "out"}, "no input filename given.\n", 1},
};

TEST(ManyInputs, RefusalsOfTheGrammarGiveTheirMessageAndWriteNothing) {
  TempDir dir;
  testing::writeText(dir.file("file.txt"), "hello\n");
  for (const UsageCase& c : kManyUsageCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const testing::RunResult r = runVexlor(c.args, inDir(dir));
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testing::listDir(dir.path()), std::vector<std::string>{"file.txt"});
  }
}

struct Split {
  CommandLine line;
  Settings settings;
};

Split split(std::vector<std::string> args) {
  static std::vector<std::vector<std::string>> kept;  // the argv strings outlive the line
  args.insert(args.begin(), "vexlor");
  kept.push_back(args);
  std::vector<char*> argv;
  for (std::string& a : kept.back()) argv.push_back(a.data());
  argv.push_back(nullptr);
  Split s;
  s.line = splitCommandLine(static_cast<int>(argv.size() - 1), argv.data(), s.settings);
  return s;
}

using Names = std::vector<std::string>;

TEST(ManyInputs, EveryNameAfterTheOptionsAndThePhraseIsAnInput) {
  Split s = split({"-e", "-m", "a", "b c", "-lead", "new\nline"});
  EXPECT_TRUE(s.line.batch.many);
  EXPECT_EQ(s.line.batch.names, (Names{"a", "b c", "-lead", "new\nline"}));
  EXPECT_EQ(s.settings.function, Function::encrypt);
  EXPECT_EQ(s.line.output, nullptr);
  EXPECT_EQ(s.line.unexpected, nullptr);

  // After -k the names follow whatever they look like; -o takes its folder
  // so too; the options of -m stand anywhere among the options.
  s = split({"-r", "-m", "-o", "-out", "--fail-fast", "--json", "-d", "-k", "pp", "-e", "x"});
  const BatchOptions& b = s.line.batch;
  EXPECT_TRUE(b.many && b.recurse && b.failFast && b.json);
  EXPECT_EQ(b.outDir, std::optional<std::string>("-out"));
  EXPECT_EQ(b.names, (Names{"-e", "x"}));
  EXPECT_EQ(s.line.phraseIndex, 9);
  EXPECT_EQ(s.settings.function, Function::decrypt);

  s = split({"-o", "a", "-m", "-o", "b", "-kf", "key", "d"});
  EXPECT_EQ(s.line.batch.outDir, std::optional<std::string>("b"));
  EXPECT_STREQ(s.line.phraseFile, "key");
  EXPECT_EQ(s.line.batch.names, Names{"d"});
}

TEST(ManyInputs, WithoutManyTheNamesAreInputAndOutputAsEver) {
  Split s = split({"-e", "a", "b"});
  EXPECT_FALSE(s.line.batch.many);
  EXPECT_TRUE(s.line.batch.names.empty());
  EXPECT_STREQ(s.line.input, "a");
  EXPECT_STREQ(s.line.output, "b");
  EXPECT_STREQ(split({"-e", "a", "b", "c"}).line.unexpected, "c");
  // -m after -k is the input, as every word there is.
  s = split({"-k", "pp", "-m", "x"});
  EXPECT_FALSE(s.line.batch.many);
  EXPECT_STREQ(s.line.input, "-m");
  EXPECT_STREQ(s.line.output, "x");
}

// The run goes on with the phrase taken out of the command line and no
// single input opened: every name is the run's to look at.
TEST(ManyInputs, TheParserTakesThePhraseAndLeavesTheNamesToTheRun) {
  TempDir dir;
  const std::string in = dir.file("in.txt");
  testing::writeText(in, "x");
  Parsed p = parse({"-m", "-k", "pp", "IN", "missing"}, in);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.exitCode, 0);
  ASSERT_NE(p.engine->secrets.key, nullptr);
  EXPECT_STREQ(p.engine->secrets.key, "pp");
  EXPECT_TRUE(p.engine->names.infile.fullname.empty());
  EXPECT_FALSE(p.engine->names.outfileName.has_value());
  EXPECT_EQ(p.engine->settings.guiMode, 0);
}

}  // namespace many

}  // namespace
}  // namespace vexlor
