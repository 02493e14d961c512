// The command line: options first, then optionally -k and the pass phrase,
// then the input name, then optionally the output name.
#include <cstdio>
#include <cstring>

#include "engine/vexlor.h"
#include "wipe/removal_command.h"

namespace vexlor {
namespace {

enum class ParseState { options, passPhrase, input, output, complete, removing };

bool is(const char* arg, const char* option) { return std::strcmp(arg, option) == 0; }

}  // namespace

int Vexlor::parseCommandLine(int argc, char** argv, int* exitCode) {
  *exitCode = 1;
  ParseState state = ParseState::options;
  const char* inputName = nullptr;
  RemovalCommand removal(*this);

  for (int n = 1; n < argc; ++n) {
    const char* arg = argv[n];
    switch (state) {
      case ParseState::options:
        if (is(arg, "-e")) {
          encrypt = 1;
          functionGiven = 1;
        } else if (is(arg, "-d")) {
          encrypt = 0;
          functionGiven = 1;
        } else if (is(arg, "-t")) {
          encrypt = 0;
          functionGiven = 1;
          testMode = outerTest;
        } else if (is(arg, "-T")) {
          encrypt = 0;
          functionGiven = 1;
          testMode = innerTest;
        } else if (is(arg, "-c") || is(arg, "-cs") || is(arg, "-C")) {
          encrypt = 1;
          functionGiven = 1;
          testMode = outerTest;
          hashKind = is(arg, "-c") ? hashMd5 : is(arg, "-cs") ? hashSha1 : hashBoth;
        } else if (is(arg, "-vc4")) {
          algorithm = algorithmVc4;
        } else if (is(arg, "-f")) {
          forceOverwrite = 1;
        } else if (is(arg, "-q")) {
          quiet = quietOutput;
        } else if (is(arg, "-q2")) {
          quiet = halfQuietOutput;
        } else if (is(arg, "-a")) {
          askAtEnd = 1;
        } else if (is(arg, "-k")) {
          state = ParseState::passPhrase;
        } else if (is(arg, "-remove") || is(arg, "-rm")) {
          state = ParseState::removing;
        } else {
          inputName = arg;
          state = ParseState::output;
        }
        break;
      case ParseState::passPhrase:
        key = arg;
        state = ParseState::input;
        break;
      case ParseState::input:
        inputName = arg;
        state = ParseState::output;
        break;
      case ParseState::output:
        outfileName = arg;
        state = ParseState::complete;
        break;
      case ParseState::complete:
        std::printf("unexpected parameter: \"%s\"\n", arg);
        return 1;
      case ParseState::removing:
        if (removal.addArgument(arg) != 0) return 1;
        break;
    }
  }

  if (state == ParseState::removing) {
    removal.finish();
    *exitCode = 0;
    return 1;
  }
  if (inputName != nullptr && setInfileName(inputName) != 0) return 1;
  if (argc == 2) guiMode = 1;
  if (!outfileName && functionGiven && infile.fullname.empty()) {
    std::puts("no input filename given.");
    return 1;
  }
  *exitCode = 0;
  return 0;
}

}  // namespace vexlor
