#include "app/run_many.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/console_reporter.h"
#include "app/pass_phrase.h"
#include "batch/batch_inputs.h"
#include "batch/batch_options.h"
#include "batch/batch_plan.h"
#include "batch/batch_run.h"
#include "batch/report_lines.h"
#include "cli/vexlor.h"
#include "platform/console.h"
#include "platform/env.h"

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

// The report of an input the names kept from the run: met again under
// another name (skipped), or one that cannot run or that the plan refused
// (failed: nothing is written for it, and the run is no success).
FileReport unrunReport(const PlanItem& item) {
  FileReport report;
  report.name = item.input;
  report.target = item.target;
  report.function = item.function;
  report.result = item.verdict == Verdict::skipped ? FileResult::skipped : FileResult::failed;
  report.reason = item.reason;
  return report;
}

// The runner's jobs: the inputs of the plan it lets run, before `end`.
// Only the places of the inputs it does not run are kept, and they are few
// where the files are many; the place in the plan of the k-th job follows
// from them.
class PlannedJobs final : public BatchJobs {
 public:
  PlannedJobs(const InputList& plan, std::size_t end) : plan_(plan) {
    for (std::size_t i = 0; i < end; ++i) {
      if (plan.verdict(i) != Verdict::run) notRun_.push_back(i);
    }
    size_ = end - notRun_.size();
  }
  std::size_t size() const override { return size_; }
  BatchJob job(std::size_t index) const override {
    const std::size_t at = planIndex(index);
    BatchJob job;
    job.input = plan_.name(at);
    job.target = plan_.target(at);
    return job;
  }
  // The job's place in the plan: the job's index and the inputs not run
  // before it.  notRun_[j] - j, the jobs before the j-th input not run,
  // never falls as j grows.
  std::size_t planIndex(std::size_t index) const {
    std::size_t low = 0;
    std::size_t high = notRun_.size();
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (notRun_[middle] - middle <= index) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return index + low;
  }

 private:
  const InputList& plan_;
  std::vector<std::size_t> notRun_;
  std::size_t size_ = 0;
};

// Tells the files of the run in the order of the names, each as soon as
// it and every one before it are over, and keeps only those still waiting
// for an earlier one.  The report of an input the runner does not run is
// made from the plan when its turn to be told comes.  As the run's
// reporter it draws the progress line of the whole run.  The runner calls
// it one call at a time.
class ManyRunTeller final : public Reporter {
 public:
  ManyRunTeller(ConsoleReporter& console, Env& env, const BatchOptions& options, const Settings& settings,
                const InputList& plan, std::size_t end)
      : plan_(plan),
        end_(end),
        console_(console),
        env_(env),
        json_(options.json),
        digests_(isDigest(settings.function)),
        quiet_(settings.quiet != normalOutput),
        startMs_(getCurrentTime(env)) {
    showProgress_ = !quiet_ && env.isTerminal(STDOUT_FILENO);
    if (json_ || digests_) data_ = env.openStandardOutput();
  }

  // The report of the file at `index` of the plan.
  void over(std::size_t index, FileReport report) {
    waiting_.emplace(index, std::move(report));
    ++progress_.filesFinished;
    tellReady();
    drawProgress();
  }
  // The inputs the runner does not run are over before it starts.
  void overUnrun() {
    for (std::size_t i = 0; i < plan_.size(); ++i) {
      if (!runnerTells(i)) {
        unrunOver_ = i + 1;
        ++progress_.filesFinished;
        tellReady();
        drawProgress();
      }
    }
    unrunOver_ = plan_.size();
  }
  void expect(std::size_t files) { progress_.filesTotal = static_cast<long long>(files); }
  // The summary, the data's end and the exit code of the run.
  int finish(int runnerExitCode);

  void progress(std::int64_t done, std::int64_t total) override {
    progress_.bytesDone = done;
    progress_.bytesTotal = total;
    drawProgress();
  }
  void progressEnd() override { console_.clearProgressLine(); }

 private:
  bool runnerTells(std::size_t i) const { return i < end_ && plan_.verdict(i) == Verdict::run; }
  void tellReady();
  void tell(const FileReport& report);
  void writeData(const std::string& text);
  void drawProgress() {
    if (!showProgress_) return;
    console_.clearProgressLine();
    console_.drawProgressText(runProgressText(env_, progress_, startMs_));
  }

  const InputList& plan_;
  const std::size_t end_;  // --fail-fast: the inputs from here on are skipped unrun
  std::size_t unrunOver_ = 0;  // the inputs the runner does not run are over up to here
  ConsoleReporter& console_;
  Env& env_;
  const bool json_;
  const bool digests_;
  const bool quiet_;
  const long long startMs_;
  bool showProgress_ = false;
  std::unique_ptr<WritableFile> data_;
  int dataError_ = -1;  // the errno of the first write of the data that failed
  bool anyFailed_ = false;
  // The reports over before one ahead of them, by their place in the plan.
  std::map<std::size_t, FileReport> waiting_;
  std::size_t next_ = 0;
  RunTally tally_;
  RunProgress progress_;
};

void ManyRunTeller::tellReady() {
  while (next_ < plan_.size()) {
    if (!runnerTells(next_)) {
      if (next_ >= unrunOver_) return;
      FileReport report = unrunReport(planItem(plan_, next_));
      // An input to run that --fail-fast left after a failure of the plan.
      if (plan_.verdict(next_) == Verdict::run) report.result = FileResult::skipped;
      tell(report);
    } else {
      const auto first = waiting_.begin();
      if (first == waiting_.end() || first->first != next_) return;
      tell(first->second);
      waiting_.erase(first);
    }
    ++next_;
  }
}

void ManyRunTeller::tell(const FileReport& report) {
  tally_.add(report);
  if (report.result == FileResult::failed) anyFailed_ = true;
  if (json_) {
    writeData(jsonLine(report));
    return;
  }
  if (digests_ && report.result == FileResult::done) {
    writeData(digestLines(report));
    return;
  }
  const bool worthTelling = report.result == FileResult::failed || !report.lost.empty();
  if (!quiet_ || worthTelling) console_.message(fileLine(report));
}

void ManyRunTeller::writeData(const std::string& text) {
  if (dataError_ >= 0) return;
  errno = 0;
  if (data_ != nullptr && data_->append(text.data(), text.size())) return;
  dataError_ = errno;
}

int ManyRunTeller::finish(int runnerExitCode) {
  console_.clearProgressLine();
  errno = 0;
  if (data_ != nullptr && dataError_ < 0 && !data_->close()) dataError_ = errno;
  if (dataError_ >= 0) {
    std::printf("error: can't write to standard output%s%s\n", dataError_ != 0 ? ": " : "",
                dataError_ != 0 ? std::strerror(dataError_) : "");
  }
  if (!quiet_) console_.message(summaryLine(env_, tally_, startMs_));
  return anyFailed_ || runnerExitCode != 0 || dataError_ >= 0 ? 1 : 0;
}

// Where --fail-fast stops a run whose plan already failed an input: after
// that input, as if it had failed first.
std::size_t firstFailure(const InputList& plan, bool failFast) {
  if (!failFast) return plan.size();
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (plan.verdict(i) == Verdict::failed || plan.verdict(i) == Verdict::refused) return i;
  }
  return plan.size();
}

// The report of a job --fail-fast left in the queue.
FileReport untakenReport(const BatchJob& job, Function function) {
  FileReport report;
  report.name = job.input;
  report.target = job.target;
  report.function = function;
  return report;
}

}  // namespace

bool manyFilesWriteData(const BatchOptions& options, bool digests) { return options.many && (options.json || digests); }

int runManyFiles(Vexlor& parsed, BatchOptions options, ConsoleReporter& console) {
  Env& env = *runEnv(parsed.settings);
  // Every line goes out as it is told: what an ended run has told stands.
  console.sendEachMessageAtOnce();
  WalkedInputs walked = expandInputs(env, options);
  std::vector<std::string>().swap(options.names);
  const InputList plan = planRun(std::move(walked), options, parsed.settings);
  if (askPhraseOnce(parsed) != 0) return 1;
  const std::size_t end = firstFailure(plan, options.failFast);
  ManyRunTeller teller(console, env, options, parsed.settings, plan, end);
  teller.expect(plan.size());
  const PlannedJobs jobs(plan, end);
  BatchRun run;
  run.settings = parsed.settings;
  run.settings.reporter = &teller;
  run.phrase = parsed.secrets.key;
  run.failFast = options.failFast;
  run.jobSource = &jobs;
  if (options.outDir) {
    run.makeTargetFolder = [](const std::string& target, Env& fileEnv) { return makeTargetFolders(fileEnv, target); };
  }
  run.fileDone = [&](std::size_t index, const FileReport& report) { teller.over(jobs.planIndex(index), report); };
  teller.overUnrun();
  const BatchOutcome outcome = runBatch(run);
  // The files --fail-fast left were never taken from the queue.
  for (std::size_t i = outcome.taken; i < jobs.size(); ++i) {
    teller.over(jobs.planIndex(i), untakenReport(jobs.job(i), run.settings.function));
  }
  return teller.finish(outcome.exitCode);
}

}  // namespace vexlor
