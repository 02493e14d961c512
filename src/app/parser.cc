// The command line: options first, then optionally -k with the pass phrase
// or -kf with a file holding it, then the input name, then optionally the
// output name.  With -m every name after the options and the phrase is an
// input.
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

enum class ParseState {
  options, passPhrase, passPhraseFile, outputFolder, input, output, names, complete, removing
};

// An option where the output name goes was meant as an option: taken as a
// name it would become a file called "-d".  So is every other spelling the
// program knows, those that stand only first or alone included.
bool isOptionName(const char* arg) { return findProgramOption(arg) != nullptr; }

bool isSpelt(const char* arg, const char* word) { return std::strcmp(arg, word) == 0; }

// The first name: with -m the first of the inputs, else the input.
ParseState takeFirstName(const char* arg, CommandLine& line) {
  line.input = arg;
  line.lastName = arg;
  if (!line.batch.many) return ParseState::output;
  line.batch.names.emplace_back(arg);
  return ParseState::names;
}

// The state after `arg` among the options: an option, -k, -kf, -o, the
// removal command, or the first name.  The commands that stand first or
// alone are no options here: like any other word they are taken for a name.
ParseState takeOption(const char* arg, Settings& settings, CommandLine& line) {
  if (const ProgramOption* option = findProgramOption(arg)) {
    const bool onlyWithMany = option->kind == OptionKind::outputFolder ||
                              (option->kind == OptionKind::many && !isSpelt(option->spelling, "-m"));
    if (onlyWithMany && line.manyOnly == nullptr) line.manyOnly = option->spelling;
    switch (option->kind) {
      case OptionKind::function:
      case OptionKind::modifier:
        option->apply(settings);
        return ParseState::options;
      case OptionKind::many:
        applyManyOption(*option, line.batch);
        return ParseState::options;
      case OptionKind::outputFolder: return ParseState::outputFolder;
      case OptionKind::phrase: return ParseState::passPhrase;
      case OptionKind::phraseFile: return ParseState::passPhraseFile;
      case OptionKind::removal: return ParseState::removing;
      default: break;
    }
  }
  line.inputInOptionsPlace = true;
  return takeFirstName(arg, line);
}

// A name after the first one of a run over many inputs.
void takeFurtherName(const char* arg, CommandLine& line) {
  if (isOptionName(arg)) {
    line.misplacedOption = arg;
    line.unexpected = arg;
    return;
  }
  line.lastName = arg;
  line.batch.names.emplace_back(arg);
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

// What goes only with -m, or not with it; 0 when the command line may run.
int refuseManyOptions(const CommandLine& line) {
  if (line.folderMissing) {
    std::puts("error: -o needs a folder for the outputs");
    return 1;
  }
  if (!line.batch.many) {
    if (line.manyOnly == nullptr) return 0;
    std::printf("error: %s goes with -m, a run over many inputs\n", line.manyOnly);
    return 1;
  }
  for (const std::string& name : line.batch.names) {
    if (name == kStandardStream) {
      std::puts("error: with -m every name is a file to read; - (standard input) can't be one");
      return 1;
    }
  }
  return 0;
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
      case ParseState::outputFolder:
        line.batch.outDir = arg;
        state = ParseState::options;
        break;
      case ParseState::input:
        state = takeFirstName(arg, line);
        break;
      case ParseState::names:
        takeFurtherName(arg, line);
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
  line.folderMissing = state == ParseState::outputFolder;
  // The names of a run over many inputs stay for the whole run.
  line.batch.names.shrink_to_fit();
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
                printableName(line.misplacedOption).c_str(), printableName(line.lastName).c_str());
    return 1;
  }
  if (line.unexpected != nullptr) {
    std::printf("unexpected parameter: \"%s\"\n", printableName(line.unexpected).c_str());
    return 1;
  }
  if (refuseManyOptions(line) != 0) return 1;
  // Out of the command line at once: every user can read it there.
  if (line.phraseIndex > 0 && !takeKeyArgument(argv[line.phraseIndex])) {
    std::puts("error: no memory for the pass phrase");
    return 1;
  }
  // With -m standard input never carries the data.
  const char* data = line.batch.many ? nullptr : line.input;
  if (line.phraseFile != nullptr && readPhraseFile(line.phraseFile, data) != 0) return 1;
  if (line.batch.many) {
    // The names are looked at by the run, which tells every one of them.
    if (line.batch.names.empty()) {
      std::puts("no input filename given.");
      return 1;
    }
    *exitCode = 0;
    return 0;
  }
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
