// The command line: options first, then optionally -k and the pass phrase,
// then the input name, then optionally the output name.
#include <cstdio>
#include <cstring>
#include <optional>

#include "engine/vexlor.h"
#include "wipe/removal_command.h"
#include "platform/printable.h"

namespace vexlor {
namespace {

enum class ParseState { options, passPhrase, input, output, complete, removing };

// What an option sets.  The function options also set functionGiven.
struct Option {
  const char* name;
  void (*apply)(Settings&);
};

void function(Settings& s, int encrypt, int testMode, int hashKind) {
  s.encrypt = encrypt;
  s.functionGiven = 1;
  if (testMode != noTest) s.testMode = testMode;
  if (hashKind != hashNone) s.hashKind = hashKind;
}

constexpr Option kOptions[] = {
    {"-e", [](Settings& s) { function(s, 1, noTest, hashNone); }},
    {"-d", [](Settings& s) { function(s, 0, noTest, hashNone); }},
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

const Option* findOption(const char* arg) {
  for (const Option& option : kOptions) {
    if (std::strcmp(arg, option.name) == 0) return &option;
  }
  return nullptr;
}

bool is(const char* arg, const char* word) { return std::strcmp(arg, word) == 0; }

// The state after `arg` among the options: an option, -k, the removal
// command, or the input name.
ParseState takeOption(const char* arg, Settings& settings, const char** inputName) {
  if (const Option* option = findOption(arg)) {
    option->apply(settings);
    return ParseState::options;
  }
  if (is(arg, "-k")) return ParseState::passPhrase;
  if (is(arg, "-remove") || is(arg, "-rm")) return ParseState::removing;
  *inputName = arg;
  return ParseState::output;
}

}  // namespace

int Vexlor::parseCommandLine(int argc, char** argv, int* exitCode) {
  *exitCode = 1;
  ParseState state = ParseState::options;
  const char* inputName = nullptr;
  std::optional<RemovalCommand> removal;

  for (int n = 1; n < argc; ++n) {
    const char* arg = argv[n];
    switch (state) {
      case ParseState::options:
        state = takeOption(arg, settings, &inputName);
        // Options only come before it, so its quiet level is settled.
        if (state == ParseState::removing) removal.emplace(settings.quiet != normalOutput);
        break;
      case ParseState::passPhrase:
        // Out of the command line at once: every user can read it there.
        if (!takeKeyArgument(argv[n])) {
          std::puts("error: no memory for the pass phrase");
          return 1;
        }
        state = ParseState::input;
        break;
      case ParseState::input:
        inputName = arg;
        state = ParseState::output;
        break;
      case ParseState::output:
        names.outfileName = arg;
        state = ParseState::complete;
        break;
      case ParseState::complete:
        std::printf("unexpected parameter: \"%s\"\n", printableName(arg).c_str());
        return 1;
      case ParseState::removing:
        if (removal->addArgument(arg) != 0) return 1;
        break;
    }
  }

  if (state == ParseState::removing) {
    removal->finish();
    *exitCode = 0;
    return 1;
  }
  if (inputName != nullptr && setInfileName(inputName) != 0) return 1;
  if (argc == 2) settings.guiMode = 1;
  if (!names.outfileName && settings.functionGiven && names.infile.fullname.empty()) {
    std::puts("no input filename given.");
    return 1;
  }
  *exitCode = 0;
  return 0;
}

}  // namespace vexlor
