#include "app/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/help.h"
#include "engine/vexlor.h"
#include "platform/env.h"
#include "platform/secure_memory.h"
#include "selftest/self_test.h"

namespace vexlor {
namespace {

// The run after parsing: every step returns 0 to go on; the first failure
// ends the run with exit code 1.
int runEngine(Vexlor& v) {
  const Settings& s = v.settings;
  if (v.scanInfile() != 0) return 1;
  if (s.testMode == noTest) {
    if (!v.names.outfileName && v.buildTargetFilename() != 0) return 1;
    if (s.guiMode) {
      v.buildAbsoluteOutfileName();
      v.dumpGUIHeader();
    }
    if (v.checkOutputIsNotInput() != 0) return 1;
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

}  // namespace

int runMain(int argc, char** argv) {
  // Before any secret exists.
  forbidCoreDumps();
  reserveStandardStreams();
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

}  // namespace vexlor
