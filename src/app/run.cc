#include "app/run.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/help.h"
#include "engine/vexlor.h"
#include "selftest/self_test.h"

namespace vexlor {
namespace {

// The run after parsing: every step returns 0 to go on; the first failure
// ends the run with exit code 1.
int runEngine(Vexlor& v) {
  const Settings& s = v.settings;
  if (v.scanInfile() != 0) return 1;
  if (s.testMode == noTest) {
    const bool outputNamed = v.names.outfileName.has_value();
    if (!outputNamed && v.buildTargetFilename() != 0) return 1;
    if (s.guiMode) {
      v.buildAbsoluteOutfileName();
      v.dumpGUIHeader();
    }
    if (v.checkOutputIsNotInput() != 0) return 1;
    if (outputNamed && v.checkOutputIsNotAnotherInput() != 0) return 1;
    if (!v.queryOverwrite(v.names.outfileName->c_str())) return 1;
  }
  if (v.secrets.key == nullptr && s.testMode != outerTest && !v.enterKey()) return 1;
  if (v.createCipher() != 0) {
    std::puts("failed to create cipher");
    return 1;
  }
  if (s.testMode != outerTest && v.setPhase1Keys(0) != 0) return 1;
  if (v.process() != 0) {
    std::printf("\n# # # # #  %sCRYPTION FAILED  # # # # #\n", s.encrypt ? "EN" : "DE");
    return 1;
  }
  if (s.guiMode || s.askAtEnd) std::putchar('\n');
  return 0;
}

// A standard stream that the caller closed would be handed to the next file
// opened: messages would then be written into the output file, and the
// bytes of the input read as key presses.  /dev/null takes its place; open()
// returns the lowest free descriptor, which is the one checked, since those
// below it are open by then.
void reserveStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
  }
}

int dispatch(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "-memtest") == 0) return runMemoryTest();
  if (argc >= 2 && std::strcmp(argv[1], "-selftest") == 0) return runFileSelfTest(argc, argv);

  auto engine = std::make_unique<Vexlor>();
  engine->rg()->seed();
  if (argc < 2) return runHelp(*engine);

  engine->settings.algorithm = algorithmVc4;
  if (const char* settings = std::getenv("VEXLOR")) engine->applySettings(settings);
  int exitCode = 0;
  if (engine->parseCommandLine(argc, argv, &exitCode) != 0) return exitCode;
  return runEngine(*engine);
}

}  // namespace

int runMain(int argc, char** argv) {
  reserveStandardStreams();
  const int exitCode = dispatch(argc, argv);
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
