#include "app/run_many.h"

#include <cstddef>
#include <cstdio>

#include "app/pass_phrase.h"
#include "batch/batch_options.h"
#include "batch/batch_run.h"
#include "cli/vexlor.h"
#include "platform/env.h"
#include "platform/printable.h"

namespace vexlor {
namespace {

// The phrase for every file, asked once when the command line gave none
// and the function may need one.  It is typed twice unless every input is
// sure to be a container that is opened: a run that chooses its direction
// by the scan may encrypt.  0 to go on.
int askPhraseOnce(Vexlor& v) {
  const Function function = v.settings.function;
  if (v.secrets.key != nullptr || !needsPhrase(function)) return 0;
  Env& env = *runEnv(v.settings);
  if (!env.keyboardIsATerminal()) {
    std::puts("error: no terminal to ask for the pass phrase on; give the phrase with -k or -kf");
    return 1;
  }
  const bool mayEncrypt = readsPlainText(function) || !isGiven(function);
  Secrets& s = v.secrets;
  if (!enterPassPhrase(s.keyBuf, s.keyConfirmBuf, mayEncrypt, v.settings.showDots != 0, *v.rg(), env)) {
    return 1;
  }
  s.key = s.keyBuf;
  return 0;
}

const char* resultWord(FileResult result) {
  switch (result) {
    case FileResult::done: return "done";
    case FileResult::failed: return "failed";
    case FileResult::skipped: return "skipped";
  }
  return "";
}

void printFileLine(const FileReport& report) {
  std::printf("%s: %s", printableName(report.name).c_str(), resultWord(report.result));
  if (!report.reason.empty()) std::printf(": %s", printableName(report.reason).c_str());
  if (!report.md5.empty()) std::printf(" md5 %s", report.md5.c_str());
  if (!report.sha1.empty()) std::printf(" sha1 %s", report.sha1.c_str());
  if (!report.lost.empty()) std::printf(" (%zu ranges lost)", report.lost.size());
  std::putchar('\n');
}

}  // namespace

int runManyFiles(Vexlor& parsed, const BatchOptions& options) {
  if (askPhraseOnce(parsed) != 0) return 1;
  BatchRun run;
  run.settings = parsed.settings;
  // The whole run's progress line comes with the report formats.
  run.settings.reporter = nullptr;
  run.phrase = parsed.secrets.key;
  run.failFast = options.failFast;
  for (const std::string& name : options.names) {
    BatchJob job;
    job.input = name;
    run.jobs.push_back(job);
  }
  const BatchOutcome outcome = runBatch(run);
  std::size_t counts[3] = {0, 0, 0};
  for (const FileReport& report : outcome.reports) {
    printFileLine(report);
    ++counts[static_cast<int>(report.result)];
  }
  std::printf("%zu done, %zu failed, %zu skipped\n", counts[0], counts[1], counts[2]);
  return outcome.exitCode;
}

}  // namespace vexlor
