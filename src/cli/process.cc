// What every run of process() shares: the start, the end with its summary and
// closing lines, the output file, and docrypt().
#include <errno.h>

#include <cstdio>
#include <string>

#include "cli/run_state.h"
#include "cli/vexlor.h"
#include "file/output_file.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/printable.h"
#include "recovery/recovery.h"
#include "stream/progress_line.h"
#include "stream/result_code.h"
#include "stream/run_log.h"

namespace vexlor {
namespace {

// Clears a progress line of up to 78 characters.
const char* const pszBlank78 =
    "                                                                              ";

}  // namespace

int Vexlor::process() {
  if (openInput() != 0) return 1;
  RunState run;
  run.startTime = getCurrentTime(*runEnv(settings));
  const Function function = settings.function;
  run.label = !writesOutput(function) ? (readsPlainText(function) ? "hashing " : "testing ")
                                      : (readsPlainText(function) ? "encrypting " : "decrypting ");
  if (showsProgress()) settings.reporter->progressStart(run.label);
  const int result = readsPlainText(function) ? encryptBranch(run)
                     : recovers(function)      ? recoveryBranch(run)
                                               : decryptBranch(run);
  if (result != 0) {
    abandonOutput();
    return result;
  }
  if (const int r = finishRun(run)) return r;
  if (!recovers(function)) return 0;
  // The report comes last, after the output is in place, where it is read.
  recovery->printReport();
  return recovery->lostAnything() ? resultRecoveredWithLoss : 0;
}

int Vexlor::docrypt(std::uint8_t* data, std::int32_t* length, int encryptFlag) {
  if (encryptFlag) {
    cipher()->encrypt(data, *length);
  } else {
    cipher()->decrypt(data, *length);
  }
  return *length;
}

int Vexlor::createOutput() {
  // The tests write nothing.  An output that is the input itself was
  // refused before the overwrite question.
  if (!writesOutput(settings.function)) {
    records.sink = std::make_unique<NullSink>();
    return 0;
  }
  std::unique_ptr<OutputFile> file;
  int error = 0;  // why the output could not be had
  if (names.outputIsStream()) {
    std::unique_ptr<WritableFile> out = runEnv(settings)->openStandardOutput();
    error = errno;
    if (out) file = OutputFile::standardOutput(*runEnv(settings), std::move(out));
    records.terminalOutput = runEnv(settings)->standardOutputIsTerminal();
  } else {
    // A new file gets no more permission than the input has, so decrypting a
    // private file does not leave a readable plain text.
    const bool mayReplace = settings.forceOverwrite || names.replaceAgreed;
    file = OutputFile::open(*runEnv(settings), *names.outfileName, records.infileMode,
                            mayReplace ? OutputFile::Replace::allowed : OutputFile::Replace::never);
    error = errno;
  }
  if (!file) return errorOpenFile(names.outfileName->c_str(), "output", error);
  file->tellTo(&settings);
  records.file = file.get();
  records.sink = std::move(file);
  return 0;
}

int Vexlor::closeOutput() {
  if (!records.sink) return 0;
  // The output file tells its own message when it cannot be put in place.
  const int result = records.sink->finish();
  records.sink.reset();
  records.file = nullptr;
  return result != 0 ? 1 : 0;
}

void Vexlor::abandonOutput() {
  OutputFile* file = records.file;
  if (file == nullptr) return;
  // Nothing of a failed run goes under the target name: a cut plain text
  // that a script takes for the whole file is worse than none.  A
  // decryption that the container's damage ended (the output took every
  // byte, and was no terminal that refused them) points to the recovery,
  // which delivers every intact block at its place.  Into a stream the
  // verified blocks have gone already.
  const bool damaged = !readsPlainText(settings.function) && !recovers(settings.function) && !file->writeFailed() && !records.terminalOutput;
  records.sink.reset();  // removes the temporary file
  records.file = nullptr;
  if (damaged) say(settings, "use -dr to recover every intact block\n");
}

int Vexlor::finishRun(RunState& run) {
  if (showsProgress()) {
    tellProgress(run.total, run.total);
    settings.reporter->progressEnd();
  }
  const long long rate = kilobytesPerSecond(*runEnv(settings), run.total, run.startTime);
  if (writesOutput(settings.function) && closeOutput() != 0) return 1;
  records.source.reset();

  if (isDigest(settings.function)) {
    printHashReport(run);
    return 0;
  }
  if (settings.quiet != quietOutput) {
    say(settings, "%s\r%s %lld bytes at %lld k/sec\n", pszBlank78, readsPlainText(settings.function) ? "encrypted" : "decrypted",
        run.total, rate);
  }
  if (settings.quiet == normalOutput) {
    if (isOuterTest(settings.function)) {
      say(settings, "\n*** outer integrity checked - OK ***\n");
    } else if (isInnerTest(settings.function)) {
      say(settings, "\n*** full integrity checked - OK ***\n");
    } else if (settings.guiMode) {
      say(settings, readsPlainText(settings.function) ? "\n*** ENCRYPTION DONE. ***\n" : "\n*** DECRYPTION DONE. ***\n");
    }
  }
  return 0;
}

void Vexlor::printHashReport(RunState& run) {
  const std::uint8_t* md5 = run.md5.digest();
  const Digest digest = digestsFed(settings.function);
  char hex[8];
  std::string text;
  if (digest == Digest::none) {
    for (int i = 0; i < 16; ++i) {
      std::snprintf(hex, sizeof hex, "%02X%s%s", md5[i], i % 2 == 1 ? " " : "", i % 4 == 3 ? " " : "");
      text += hex;
    }
    say(settings, "%s\nMD5  hash over %s:   (%lld bytes)\n\n     %s\n", pszBlank78,
        printableName(names.infile.fullname).c_str(), run.total, text.c_str());
    return;
  }
  if (digest == Digest::md5 || digest == Digest::both) {
    for (int i = 0; i < 16; ++i) {
      std::snprintf(hex, sizeof hex, "%02X", md5[i]);
      text += hex;
    }
  }
  if (digest == Digest::sha1 || digest == Digest::both) {
    const std::uint8_t* sha1 = run.sha1.digest();
    for (int i = 0; i < 20; ++i) {
      std::snprintf(hex, sizeof hex, "%02X", sha1[i]);
      text += hex;
    }
  }
  say(settings, "%s\n", text.c_str());
}

}  // namespace vexlor
