// The command line: options first, then optionally -k with the pass phrase
// or -kf with a file holding it, then the input name, then optionally the
// output name.
#include "app/parser.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "engine/vexlor.h"
#include "platform/printable.h"
#include "wipe/removal_command.h"

namespace vexlor {
namespace {

enum class ParseState { options, passPhrase, passPhraseFile, input, output, complete, removing };

// What an option sets.  The function options also set functionGiven.
struct Option {
  const char* name;
  void (*apply)(Settings&);
};

void function(Settings& s, int encrypt, int testMode, int hashKind) {
  s.encrypt = encrypt;
  s.functionGiven = 1;
  s.recover = 0;  // the last function given is the one
  if (testMode != noTest) s.testMode = testMode;
  if (hashKind != hashNone) s.hashKind = hashKind;
}

constexpr Option kOptions[] = {
    {"-e", [](Settings& s) { function(s, 1, noTest, hashNone); }},
    {"-d", [](Settings& s) { function(s, 0, noTest, hashNone); }},
    {"-dr", [](Settings& s) {
       function(s, 0, noTest, hashNone);
       s.recover = 1;
     }},
    {"-t", [](Settings& s) { function(s, 0, outerTest, hashNone); }},
    {"-T", [](Settings& s) { function(s, 0, innerTest, hashNone); }},
    {"-c", [](Settings& s) { function(s, 1, outerTest, hashMd5); }},
    {"-cs", [](Settings& s) { function(s, 1, outerTest, hashSha1); }},
    {"-C", [](Settings& s) { function(s, 1, outerTest, hashBoth); }},
    {"-vc4", [](Settings& s) { s.algorithm = algorithmVc4; }},
    {"-f", [](Settings& s) { s.forceOverwrite = 1; }},
    {"-q", [](Settings& s) { s.quiet = quietOutput; }},
    {"-q2", [](Settings& s) { s.quiet = halfQuietOutput; }},
    {"-a", [](Settings& s) { s.askAtEnd = 1; }},
};

bool is(const char* arg, const char* word) { return std::strcmp(arg, word) == 0; }

const Option* findOption(const char* arg) {
  for (const Option& option : kOptions) {
    if (is(arg, option.name)) return &option;
  }
  return nullptr;
}

// An option where the output name goes was meant as an option: taken as a
// name it would become a file called "-d".
bool isOptionName(const char* arg) {
  return findOption(arg) != nullptr || is(arg, "-k") || is(arg, "-kf");
}

// The state after `arg` among the options: an option, -k, -kf, the removal
// command, or the input name.
ParseState takeOption(const char* arg, Settings& settings, CommandLine& line) {
  if (const Option* option = findOption(arg)) {
    option->apply(settings);
    return ParseState::options;
  }
  if (is(arg, "-k")) return ParseState::passPhrase;
  if (is(arg, "-kf")) return ParseState::passPhraseFile;
  if (is(arg, "-remove") || is(arg, "-rm")) return ParseState::removing;
  line.input = arg;
  return ParseState::output;
}

}  // namespace

CommandLine splitCommandLine(int argc, char** argv, Settings& settings) {
  CommandLine line;
  ParseState state = ParseState::options;
  for (int n = 1; n < argc && line.unexpected == nullptr; ++n) {
    const char* arg = argv[n];
    switch (state) {
      case ParseState::options:
        state = takeOption(arg, settings, line);
        if (state == ParseState::removing) line.removalFrom = n + 1;
        break;
      case ParseState::passPhrase:
        line.phraseIndex = n;
        state = ParseState::input;
        break;
      case ParseState::passPhraseFile:
        line.phraseFile = arg;
        state = ParseState::input;
        break;
      case ParseState::input:
        line.input = arg;
        state = ParseState::output;
        break;
      case ParseState::output:
        if (isOptionName(arg)) {
          line.misplacedOption = arg;
          line.unexpected = arg;
        } else {
          line.output = arg;
        }
        state = ParseState::complete;
        break;
      case ParseState::complete:
        line.unexpected = arg;
        break;
      case ParseState::removing:
        return line;  // the removal command takes the rest as it goes
    }
  }
  return line;
}

int Vexlor::parseCommandLine(int argc, char** argv, int* exitCode) {
  *exitCode = 1;
  const CommandLine line = splitCommandLine(argc, argv, settings);

  if (line.removalFrom > 0) {
    // Options only come before it, so its quiet level is settled.
    RemovalCommand removal(settings.quiet != normalOutput);
    for (int n = line.removalFrom; n < argc; ++n) {
      if (removal.addArgument(argv[n]) != 0) return 1;
    }
    *exitCode = removal.finish();
    return 1;
  }
  if (line.misplacedOption != nullptr) {
    std::printf("error: options come before the file names: \"%s\" after \"%s\"\n",
                printableName(line.misplacedOption).c_str(), printableName(line.input).c_str());
    return 1;
  }
  if (line.unexpected != nullptr) {
    std::printf("unexpected parameter: \"%s\"\n", printableName(line.unexpected).c_str());
    return 1;
  }
  // Out of the command line at once: every user can read it there.
  if (line.phraseIndex > 0 && !takeKeyArgument(argv[line.phraseIndex])) {
    std::puts("error: no memory for the pass phrase");
    return 1;
  }
  if (line.phraseFile != nullptr && readPhraseFile(line.phraseFile, line.input) != 0) return 1;
  // Every name of standard output is "-": the data then goes there once,
  // through the one descriptor, and never beside the messages.
  if (line.output != nullptr) names.outfileName = namesStandardOutput(line.output) ? kStandardStream : line.output;
  if (line.input != nullptr && setInfileName(line.input) != 0) return 1;
  if (argc == 2) settings.guiMode = 1;
  if (!names.outfileName && settings.functionGiven && names.infile.fullname.empty()) {
    std::puts("no input filename given.");
    return 1;
  }
  *exitCode = 0;
  return 0;
}

}  // namespace vexlor
