// The command line: options first, then optionally -k with the pass phrase
// or -kf with a file holding it, then the input name, then optionally the
// output name.
#include "app/parser.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "app/options.h"
#include "cli/vexlor.h"
#include "platform/env.h"
#include "platform/printable.h"
#include "wipe/removal_command.h"

namespace vexlor {
namespace {

enum class ParseState { options, passPhrase, passPhraseFile, input, output, complete, removing };

// An option where the output name goes was meant as an option: taken as a
// name it would become a file called "-d".  So is every other spelling the
// program knows, those that stand only first or alone included.
bool isOptionName(const char* arg) { return findProgramOption(arg) != nullptr; }

// The state after `arg` among the options: an option, -k, -kf, the removal
// command, or the input name.  The commands that stand first or alone are
// no options here: like any other word they are taken for the input name.
ParseState takeOption(const char* arg, Settings& settings, CommandLine& line) {
  if (const ProgramOption* option = findProgramOption(arg)) {
    switch (option->kind) {
      case OptionKind::function:
      case OptionKind::modifier:
        option->apply(settings);
        return ParseState::options;
      case OptionKind::phrase: return ParseState::passPhrase;
      case OptionKind::phraseFile: return ParseState::passPhraseFile;
      case OptionKind::removal: return ParseState::removing;
      default: break;
    }
  }
  line.input = arg;
  line.inputInOptionsPlace = true;
  return ParseState::output;
}

// A word where the options stand that begins with a hyphen and names no
// file was meant as an option: "input file -x not found" would send the user
// looking for a file.  A file really named so is still the input.
bool isUnknownOption(const CommandLine& line, Env& env) {
  const char* word = line.input;
  if (!line.inputInOptionsPlace || word[0] != '-' || std::strcmp(word, kStandardStream) == 0) return false;
  FileInfo info;
  return !env.fileInfo(word, &info, false);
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
    RemovalCommand removal(settings.quiet != normalOutput, *runEnv(settings), settings.reporter);
    for (int n = line.removalFrom; n < argc; ++n) {
      if (removal.addArgument(argv[n]) != 0) return 1;
    }
    *exitCode = removal.finish();
    return 1;
  }
  // Before the refusals below: the words after an unknown option are out of
  // place only because of it.
  if (line.input != nullptr && isUnknownOption(line, *runEnv(settings))) {
    std::printf("unknown option %s\n%s\n", printableName(line.input).c_str(), pszUsageLine);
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
  if (line.output != nullptr) names.outfileName = namesStandardOutput(line.output, *runEnv(settings)) ? kStandardStream : line.output;
  if (line.input != nullptr && setInfileName(line.input) != 0) return 1;
  if (argc == 2) settings.guiMode = 1;
  if (!names.outfileName && isGiven(settings.function) && names.infile.fullname.empty()) {
    std::puts("no input filename given.");
    return 1;
  }
  *exitCode = 0;
  return 0;
}

}  // namespace vexlor
