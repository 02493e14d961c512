#include "app/run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "app/console_reporter.h"
#include "app/dialogue.h"
#include "app/help.h"
#include "app/options.h"
#include "app/parser.h"
#include "app/run_many.h"
#include "batch/file_run.h"
#include "cli/vexlor.h"
#include "platform/env.h"
#include "platform/printable.h"
#include "platform/secure_memory.h"
#include "selftest/self_test.h"
#include "stream/result_code.h"

namespace vexlor {
namespace {

// The pass phrase, asked for when the run needs one and none was given.  0
// to go on.  Only a terminal is asked: whatever standard input holds
// without one (nothing, a script's other lines, the end of a closed input)
// is no answer typed for this question.
int askPhraseAtTerminal(Vexlor& v) {
  if (v.secrets.key != nullptr || !needsPhrase(v.settings.function)) return 0;
  Env* env = runEnv(v.settings);
  if (!env->keyboardIsATerminal()) {
    std::puts(env->hasKeyboard()
                  ? "error: no terminal to ask for the pass phrase on; give the phrase with -k or -kf"
                  : "error: no terminal to ask for the pass phrase on, and standard input carries the "
                    "data; give the phrase with -k or -kf");
    return 1;
  }
  return enterKey(v) ? 0 : 1;
}

// The single run's part of the file steps: the header picture, the
// overwrite question and the pass phrase typed at the terminal.
class ConsoleFrontEnd final : public FileRunFrontEnd {
 public:
  void showTarget(Vexlor& v) override { dumpGUIHeader(v); }
  int mayWriteTarget(Vexlor& v, const char* name) override { return queryOverwrite(v, name); }
  int askPhrase(Vexlor& v) override { return askPhraseAtTerminal(v); }
};

// The run after parsing: every step returns 0 to go on; the first failure
// ends the run with exit code 1.
int runEngine(Vexlor& v) {
  const Settings& s = v.settings;
  ConsoleFrontEnd frontEnd;
  const FileRunResult result = runFileSteps(v, frontEnd);
  // A step before the pass over the data failed, after its message.
  if (!result.processed) return 1;
  const int processed = result.code;
  // A recovery that lost blocks has put its output in place and said what
  // is missing; it is no failed decryption.
  if (processed == resultRecoveredWithLoss) return 1;
  if (processed != 0) {
    std::printf("\n# # # # #  %sCRYPTION FAILED  # # # # #\n", readsPlainText(s.function) ? "EN" : "DE");
    return 1;
  }
  if (s.guiMode || s.askAtEnd) std::putchar('\n');
  return 0;
}

// The commands that stand first (the self tests) or alone (--help,
// --version); -1 when the first argument is none of them.
int runCommand(int argc, char** argv, Env& env, ConsoleReporter& console) {
  const ProgramOption* first = argc >= 2 ? findProgramOption(argv[1]) : nullptr;
  if (first == nullptr) return -1;
  switch (first->kind) {
    case OptionKind::help: return argc == 2 ? printUsageSummary() : -1;
    case OptionKind::version: return argc == 2 ? printVersion() : -1;
    case OptionKind::memoryTest:
      console.sendEachMessageAtOnce();
      return runMemoryTest(env, console);
    case OptionKind::selfTest:
      console.sendEachMessageAtOnce();
      return runFileSelfTest(argc, argv, env, console);
    default: return -1;
  }
}

int dispatch(Env* env, int argc, char** argv) {
  // Before anything else, so that every message of the engine is printed.
  ConsoleReporter console(env);
  if (const int exitCode = runCommand(argc, argv, *env, console); exitCode >= 0) return exitCode;

  auto engine = std::make_unique<Vexlor>();
  engine->useEnv(env);
  engine->settings.reporter = &console;
  engine->rg()->seed();
  if (argc < 2) return runHelp(*env);

  // With - (or another name of standard output) as the output name standard
  // output carries the data; every message goes to standard error, from the
  // first on.
  Settings scratch;
  CommandLine line = splitCommandLine(argc, argv, scratch);
  if (line.output != nullptr && namesStandardOutput(line.output, *env)) routeMessagesToStandardError();
  // So does it with the digest lines or the JSON objects of a run over many
  // inputs.
  if (manyFilesWriteData(line.batch, isDigest(scratch.function))) routeMessagesToStandardError();

  engine->settings.algorithm = algorithmVc4;
  if (const char* settings = std::getenv("VEXLOR")) engine->applySettings(settings);
  int exitCode = 0;
  if (engine->parseCommandLine(argc, argv, &exitCode) != 0) return exitCode;
  if (line.batch.many) return runManyFiles(*engine, std::move(line.batch), console);
  return runEngine(*engine);
}

}  // namespace

int runMain(int argc, char** argv) {
  // The one place that asks which Env the program runs with (a test may
  // have installed its own); everything below is handed it.
  return runMainWith(*Env::Current(), argc, argv);
}

int runMainWith(Env& env, int argc, char** argv) {
  // Before any secret exists.
  forbidCoreDumps();
  reserveStandardStreams();
  // The program's own: an ending signal removes every output in the making.
  installEndSignalHandlers();
  const int exitCode = dispatch(&env, argc, argv);
  // A digest or a report that never reached its reader is no success.  The
  // message goes where it can still be read.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && !std::ferror(stdout)) return exitCode;
  std::fprintf(stderr, "error: can't write to standard output%s%s\n", error != 0 ? ": " : "",
               error != 0 ? std::strerror(error) : "");
  // The next run in this process starts with a clean stream.
  std::clearerr(stdout);
  return 1;
}

}  // namespace vexlor
