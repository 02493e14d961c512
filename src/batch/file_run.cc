#include "batch/file_run.h"

#include "platform/env.h"
#include "platform/printable.h"
#include "stream/run_log.h"

namespace vexlor {
namespace {

// A stream has no name to build a target name from, and a container on a
// terminal is only noise that can drive it.
int checkStreams(const Vexlor& v) {
  if (v.names.inputIsStream() && !v.names.outfileName) {
    say(v.settings, "error: with %s as the input, give an output name (- for standard output)\n",
        printableName(v.names.infile.fullname).c_str());
    return 1;
  }
  if (v.names.outputIsStream() && readsPlainText(v.settings.function) &&
      runEnv(v.settings)->standardOutputIsTerminal()) {
    say(v.settings, "error: standard output is a terminal; redirect the container to a file or a pipe\n");
    return 1;
  }
  return 0;
}

// The target of a run that writes a file: its name, the header picture, the
// refusals and the front end's consent.  0 to go on.
int prepareTarget(Vexlor& v, FileRunFrontEnd& frontEnd) {
  if (checkStreams(v) != 0) return 1;
  if (v.names.outputIsStream()) return 0;
  const bool outputNamed = v.names.outfileName.has_value();
  if (!outputNamed && v.buildTargetFilename() != 0) return 1;
  if (v.settings.guiMode) {
    v.buildAbsoluteOutfileName();
    frontEnd.showTarget(v);
  }
  if (v.checkOutputNameFits() != 0) return 1;
  if (v.checkOutputIsNotInput() != 0) return 1;
  if (outputNamed && frontEnd.refuseNamedOutput(v) != 0) return 1;
  return frontEnd.mayWriteTarget(v, v.names.outfileName->c_str()) ? 0 : 1;
}

// A container under an empty phrase opens for anyone; old ones still open.
int refuseEmptyPhrase(const Vexlor& v) {
  const char* given = v.secrets.key;
  if (!writesContainer(v.settings.function) || given == nullptr || given[0] != '\0') {
    return 0;
  }
  say(v.settings, "error: the pass phrase is empty; encryption needs one\n");
  return 1;
}

int setUpKeys(Vexlor& v, FileRunFrontEnd& frontEnd) {
  if (v.createCipher() != 0) {
    say(v.settings, "failed to create cipher\n");
    return 1;
  }
  if (!needsPhrase(v.settings.function)) return 0;
  frontEnd.beforeKeys(v);
  const int keys = v.setPhase1Keys(0);
  frontEnd.afterKeys(v, keys);
  return keys;
}

}  // namespace

FileRunResult runFileSteps(Vexlor& v, FileRunFrontEnd& frontEnd) {
  if (v.scanInfile() != 0) return {1, false};
  if (refuseEmptyPhrase(v) != 0) return {1, false};
  if (writesOutput(v.settings.function) && prepareTarget(v, frontEnd) != 0) return {1, false};
  if (frontEnd.askPhrase(v) != 0) return {1, false};
  if (const int keys = setUpKeys(v, frontEnd); keys != 0) return {keys, false};
  return {v.process(), true};
}

}  // namespace vexlor
