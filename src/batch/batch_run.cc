#include "batch/batch_run.h"

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "batch/file_run.h"
#include "cli/vexlor.h"
#include "platform/background_thread.h"
#include "platform/env.h"
#include "platform/pending_removals.h"
#include "platform/printable.h"
#include "recovery/recovery.h"
#include "stream/result_code.h"
#include "stream/run_log.h"

namespace vexlor {
namespace {

// Below this size a file's pipeline would cost more to start than it saves.
constexpr std::int64_t kSmallInput = 256 * 1024;
// What a file's reporter keeps of its messages: the reason is in the first
// lines, the digests in the last message.
constexpr std::size_t kKeptMessageBytes = 16 * 1024;
constexpr std::string_view kErrorPrefix = "error: ";
constexpr std::string_view kRecoveryHint = "use -dr to recover every intact block";

// An input of one file: counts what is read and, once the run is stopped,
// fails every read, so that the file's run is abandoned like one whose
// input broke.
class WatchedInput final : public ReadableFile {
 public:
  WatchedInput(std::unique_ptr<ReadableFile> file, const std::atomic<bool>& stopped,
               std::atomic<std::int64_t>& read, std::atomic<bool>& cancelled)
      : file_(std::move(file)), stopped_(stopped), read_(read), cancelled_(cancelled) {}
  long read(void* buffer, std::size_t n) override {
    if (stopped_.load(std::memory_order_relaxed)) {
      cancelled_ = true;
      errno = ECANCELED;
      return -1;
    }
    const long got = file_->read(buffer, n);
    if (got > 0) read_ += got;
    return got;
  }
  bool info(FileInfo* out) override { return file_->info(out); }
  bool readsAtOffsets() override { return file_->readsAtOffsets(); }
  // Called by several threads at once: the counters are atomic.
  long readAt(void* buffer, std::size_t n, std::int64_t offset) override {
    if (stopped_.load(std::memory_order_relaxed)) {
      cancelled_ = true;
      errno = ECANCELED;
      return -1;
    }
    const long got = file_->readAt(buffer, n, offset);
    if (got > 0) read_ += got;
    return got;
  }

 private:
  std::unique_ptr<ReadableFile> file_;
  const std::atomic<bool>& stopped_;
  std::atomic<std::int64_t>& read_;
  std::atomic<bool>& cancelled_;
};

class CountedOutput final : public WritableFile {
 public:
  CountedOutput(std::unique_ptr<WritableFile> file, std::atomic<std::int64_t>& written)
      : file_(std::move(file)), written_(written) {}
  bool append(const void* data, std::size_t n) override {
    if (!file_->append(data, n)) return false;
    written_ += static_cast<std::int64_t>(n);
    return true;
  }
  bool sync() override { return file_->sync(); }
  bool close() override { return file_->close(); }
  std::int64_t position() const override { return file_->position(); }
  bool startWriteBack(std::int64_t offset, std::int64_t length) override {
    return file_->startWriteBack(offset, length);
  }
  bool awaitWriteBack(std::int64_t offset, std::int64_t length) override {
    return file_->awaitWriteBack(offset, length);
  }

 private:
  std::unique_ptr<WritableFile> file_;
  std::atomic<std::int64_t>& written_;
};

// The Env of one file's run: the run's own, with the bytes in and out
// counted and the reads stopped with the run.
class FileEnv final : public EnvWrapper {
 public:
  FileEnv(Env* target, const std::atomic<bool>& stopped) : EnvWrapper(target), stopped_(stopped) {}

  std::unique_ptr<ReadableFile> openForReading(const std::string& path) override {
    std::unique_ptr<ReadableFile> file = EnvWrapper::openForReading(path);
    if (!file) return file;
    return std::make_unique<WatchedInput>(std::move(file), stopped_, read_, cancelled_);
  }
  std::unique_ptr<WritableFile> openForWriting(const std::string& path, unsigned mode) override {
    return counted(EnvWrapper::openForWriting(path, mode));
  }
  std::unique_ptr<WritableFile> createExclusive(const std::string& path, unsigned mode) override {
    return counted(EnvWrapper::createExclusive(path, mode));
  }
  std::unique_ptr<WritableFile> openForUpdate(const std::string& path) override {
    return counted(EnvWrapper::openForUpdate(path));
  }

  std::int64_t bytesRead() const { return read_; }
  std::int64_t bytesWritten() const { return written_; }
  // A read failed because the run was stopped, not by any fault of the file.
  bool cancelled() const { return cancelled_; }

 private:
  std::unique_ptr<WritableFile> counted(std::unique_ptr<WritableFile> file) {
    if (!file) return file;
    return std::make_unique<CountedOutput>(std::move(file), written_);
  }

  const std::atomic<bool>& stopped_;
  std::atomic<std::int64_t> read_{0};
  std::atomic<std::int64_t> written_{0};
  std::atomic<bool> cancelled_{false};
};

// The iteration count of the run's encryptions: the first derivation
// calibrates it, the others wait for it and derive with it.  A file that
// fails before its count is known hands the calibration to the next.
class SharedIterations {
 public:
  // The count when it is known (0: the caller calibrates, and must call
  // calibrated() once its derivation is over).
  std::int32_t take() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return count_ != 0 || !calibrating_; });
    if (count_ == 0) calibrating_ = true;
    return count_;
  }
  // `count` 0: the calibration failed.
  void calibrated(std::int32_t count) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calibrating_ = false;
      if (count > 0) count_ = count;
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::int32_t count_ = 0;
  bool calibrating_ = false;
};

// The run's part of the file steps: no question and no picture; a target
// that exists without -f fails the file, the phrase is the run's, and the
// encryptions share one calibrated count.
class BatchFrontEnd final : public FileRunFrontEnd {
 public:
  explicit BatchFrontEnd(SharedIterations& iterations) : iterations_(iterations) {}

  // The target names come from the run's plan, not from a second name on
  // a command line.
  int refuseNamedOutput(Vexlor&) override { return 0; }
  int mayWriteTarget(Vexlor& v, const char* name) override {
    FileInfo existing;
    if (v.settings.forceOverwrite || !runEnv(v.settings)->fileInfo(name, &existing, false)) return 1;
    say(v.settings, "error: %s exists; -f replaces it\n", printableName(name).c_str());
    return 0;
  }
  int askPhrase(Vexlor& v) override {
    if (v.secrets.key != nullptr || !needsPhrase(v.settings.function)) return 0;
    say(v.settings, "error: no pass phrase was given; give the phrase with -k or -kf\n");
    return 1;
  }
  void beforeKeys(Vexlor& v) override {
    if (!readsPlainText(v.settings.function) || v.settings.keyIterations != 0) return;
    v.settings.keyIterations = iterations_.take();
    calibrating_ = v.settings.keyIterations == 0;
  }
  void afterKeys(Vexlor& v, int result) override {
    if (!calibrating_) return;
    calibrating_ = false;
    iterations_.calibrated(result == 0 ? v.settings.keyIterations : 0);
  }

 private:
  SharedIterations& iterations_;
  bool calibrating_ = false;
};

class BatchRunner;

// What one file's run tells: its messages kept for the report, its progress
// added to the run's.
class FileReporter final : public Reporter {
 public:
  explicit FileReporter(BatchRunner& runner) : runner_(runner) {}
  void message(std::string_view text) override {
    last_.assign(text);
    if (kept_.size() < kKeptMessageBytes) kept_.append(text.substr(0, kKeptMessageBytes - kept_.size()));
  }
  void progressStart(std::string_view) override { told_ = 0; }
  void progress(std::int64_t done, std::int64_t total) override;

  // The bytes of progress told so far.
  std::int64_t told() const { return told_; }
  // The failure's message without "error: " and the newline.
  std::string reason() const;
  const std::string& lastMessage() const { return last_; }

 private:
  BatchRunner& runner_;
  std::string kept_;
  std::string last_;
  std::int64_t told_ = 0;
};

// The part of a line that stands on screen: what follows its last carriage
// return, without trailing blanks.
std::string_view shownPart(std::string_view line) {
  const std::size_t cr = line.rfind('\r');
  if (cr != std::string_view::npos) line.remove_prefix(cr + 1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::string FileReporter::reason() const {
  std::string_view rest = kept_;
  std::string_view fallback;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = shownPart(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.substr(0, kErrorPrefix.size()) == kErrorPrefix) return std::string(line.substr(kErrorPrefix.size()));
    if (!line.empty() && line != kRecoveryHint) fallback = line;
  }
  return std::string(fallback);
}

// The hex digits of the last line of a digest report, lower case.
std::string digestHex(std::string_view report) {
  while (!report.empty() && report.back() == '\n') report.remove_suffix(1);
  const std::size_t start = report.rfind('\n');
  if (start != std::string_view::npos) report.remove_prefix(start + 1);
  std::string hex;
  for (const char c : report) {
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return hex;
}

void fillDigests(Function function, const std::string& report, FileReport* out) {
  const std::string hex = digestHex(report);
  switch (digestsFed(function)) {
    case Digest::none:
    case Digest::md5: out->md5 = hex; break;
    case Digest::sha1: out->sha1 = hex; break;
    case Digest::both:
      out->md5 = hex.substr(0, 32);
      out->sha1 = hex.size() > 32 ? hex.substr(32) : std::string();
      break;
  }
}

std::int64_t inputSize(Env& env, const std::string& path) {
  FileInfo info;
  return env.fileInfo(path, &info, true) && info.regular ? info.size : 0;
}

// The jobs a run was given as a list.
class ListedJobs final : public BatchJobs {
 public:
  explicit ListedJobs(const std::vector<BatchJob>& jobs) : jobs_(jobs) {}
  std::size_t size() const override { return jobs_.size(); }
  BatchJob job(std::size_t index) const override { return jobs_[index]; }

 private:
  const std::vector<BatchJob>& jobs_;
};

class BatchRunner {
 public:
  explicit BatchRunner(const BatchRun& run);
  BatchOutcome run();

  // A file's progress moved on by `bytes`.
  void advance(std::int64_t bytes);

 private:
  struct Turn {
    std::size_t index = 0;
    BatchJob job;
    int grant = 1;  // the threads the file may use, its worker's included
  };

  int workerCount() const;
  void work();
  bool take(Turn* turn);
  void finish(const Turn& turn, FileReport report);
  FileReport runFile(const Turn& turn);
  FileReport startReport(const BatchJob& job) const;
  FileReport refusedReport(const BatchJob& job);
  void fillReport(const Vexlor& v, const FileRunResult& result, const FileEnv& env,
                  const FileReporter& told, FileReport* report);
  void seed(Vexlor& v, std::size_t index) const;
  int placeTarget(const BatchJob& job, Env& env, Vexlor& v) const;

  const BatchRun& run_;
  const ListedJobs listed_;
  const BatchJobs& jobs_;
  Env& env_;
  Reporter* const reporter_;
  int budget_;
  std::vector<FileReport> reports_;  // only when nobody is told: one per job
  std::int64_t totalBytes_ = 0;
  SharedIterations iterations_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> lostAny_{false};
  std::atomic<bool> undoneAny_{false};  // a file taken from the queue was not done

  // A file is taken only within this many files of the oldest one still
  // under way.  The files finished after that one are told after it, in
  // order, so whoever tells them keeps at most this many reports waiting,
  // whatever the number of files (one large file among many small ones
  // would otherwise hold back the reports of all the rest).
  static constexpr std::size_t kFilesAhead = 1024;

  std::mutex queue_;  // next_, spare_, oldest_, finishedAhead_
  std::condition_variable windowMoved_;
  std::size_t next_ = 0;
  int spare_ = 0;  // the budget's threads that neither a worker nor a pipeline holds
  std::size_t oldest_ = 0;  // the oldest file taken and not finished, or next_
  std::vector<char> finishedAhead_ = std::vector<char>(kFilesAhead, 0);  // by index % kFilesAhead

  std::mutex told_;  // the run's reporter, fileDone, reports_
  std::atomic<std::int64_t> doneBytes_{0};
  std::int64_t lastTold_ = -1;
};

void FileReporter::progress(std::int64_t done, std::int64_t total) {
  (void)total;
  if (done <= told_) return;
  runner_.advance(done - told_);
  told_ = done;
}

BatchRunner::BatchRunner(const BatchRun& run)
    : run_(run),
      listed_(run.jobs),
      jobs_(run.jobSource != nullptr ? *run.jobSource : listed_),
      env_(*runEnv(run.settings)),
      reporter_(run.settings.reporter) {
  budget_ = run.settings.threads > 0 ? run.settings.threads : env_.usableCpus();
  if (budget_ < 1) budget_ = 1;
  if (!run.fileDone) reports_.resize(jobs_.size());
  // A file's size is looked up again when it is run, rather than kept for
  // every file.
  for (std::size_t i = 0; i < jobs_.size(); ++i) totalBytes_ += inputSize(env_, jobs_.job(i).input);
}

// The threads never outnumber the budget nor the files, and the files
// written at once never outnumber the slots that an ending signal clears.
int BatchRunner::workerCount() const {
  std::size_t workers = static_cast<std::size_t>(budget_);
  workers = std::min(workers, jobs_.size());
  workers = std::min(workers, static_cast<std::size_t>(kPendingRemovalSlots));
  return static_cast<int>(std::max<std::size_t>(workers, 1));
}

BatchOutcome BatchRunner::run() {
  if (reporter_ != nullptr) reporter_->progressStart("");
  advance(0);
  {
    const int workers = workerCount();
    spare_ = budget_ - workers;
    std::vector<std::unique_ptr<BackgroundThread>> helpers;
    for (int i = 1; i < workers; ++i) {
      auto thread = std::make_unique<BackgroundThread>();
      if (!thread->start([this] { work(); })) {
        std::lock_guard<std::mutex> lock(queue_);
        spare_ += workers - i;
        break;
      }
      helpers.push_back(std::move(thread));
    }
    work();
  }  // joins the helpers
  BatchOutcome outcome;
  outcome.taken = next_;
  if (!run_.fileDone) {
    for (std::size_t i = next_; i < jobs_.size(); ++i) reports_[i] = startReport(jobs_.job(i));
    outcome.reports = std::move(reports_);
  }
  const bool allDone = !undoneAny_ && outcome.taken == jobs_.size();
  outcome.exitCode = allDone && !lostAny_ ? 0 : 1;
  if (reporter_ != nullptr && !stopped_) reporter_->progressEnd();
  return outcome;
}

void BatchRunner::work() {
  for (Turn turn; take(&turn);) {
    if (!turn.job.refusal.empty()) {
      finish(turn, refusedReport(turn.job));
      continue;
    }
    finish(turn, runFile(turn));
  }
}

// The next file and its share of the threads: its worker's own and, for a
// file big enough to gain from a pipeline, a part of the threads no worker
// holds, shared out among the files still to come.  Every live worker
// holds its thread until the queue is empty, and none is taken after that,
// so only the threads no worker was started on are ever shared out.
bool BatchRunner::take(Turn* turn) {
  std::unique_lock<std::mutex> lock(queue_);
  // The oldest file under way is another worker's, so the window moves on.
  windowMoved_.wait(lock, [&] { return next_ >= jobs_.size() || stopped_ || next_ < oldest_ + kFilesAhead; });
  if (next_ >= jobs_.size() || stopped_) return false;
  turn->index = next_++;
  turn->job = jobs_.job(turn->index);
  const std::size_t waiting = jobs_.size() - turn->index;
  int extra = 0;
  const bool runs = turn->job.refusal.empty();
  if (runs && spare_ > 0 && waiting <= static_cast<std::size_t>(spare_) &&
      inputSize(env_, turn->job.input) >= kSmallInput) {
    extra = spare_ / static_cast<int>(waiting);
  }
  spare_ -= extra;
  turn->grant = 1 + extra;
  return true;
}

void BatchRunner::finish(const Turn& turn, FileReport report) {
  {
    std::lock_guard<std::mutex> lock(queue_);
    spare_ += turn.grant - 1;
    if (run_.failFast && report.result == FileResult::failed) stopped_ = true;
    finishedAhead_[turn.index % kFilesAhead] = 1;
    for (; oldest_ < next_ && finishedAhead_[oldest_ % kFilesAhead] != 0; ++oldest_) {
      finishedAhead_[oldest_ % kFilesAhead] = 0;
    }
  }
  windowMoved_.notify_all();
  if (report.result != FileResult::done) undoneAny_ = true;
  std::lock_guard<std::mutex> lock(told_);
  if (run_.fileDone) {
    run_.fileDone(turn.index, report);
  } else {
    reports_[turn.index] = std::move(report);
  }
}

// The folder of a planned target, made when the plan says how.  0 to go
// on, 1 after the message.
int BatchRunner::placeTarget(const BatchJob& job, Env& env, Vexlor& v) const {
  if (job.target.empty() || !run_.makeTargetFolder) return 0;
  const std::string failure = run_.makeTargetFolder(job.target, env);
  if (failure.empty()) return 0;
  say(v.settings, "error: %s\n", failure.c_str());
  return 1;
}

void BatchRunner::seed(Vexlor& v, std::size_t index) const {
  if (run_.seedDraws) {
    run_.seedDraws(*v.rg(), index);
    return;
  }
  // A single run stirs the clock and the random device in once at its
  // start and twice more when it looks at its target; a file of this run
  // takes as much material, all of it before its first draw.
  for (int i = 0; i < 3; ++i) v.rg()->seed();
}

// What is known of a job before it runs; skipped until it is run.
FileReport BatchRunner::startReport(const BatchJob& job) const {
  FileReport report;
  report.name = job.input;
  report.target = job.target;
  report.function = run_.settings.function;
  report.reason = job.refusal;
  return report;
}

// A job the plan refused is not run: it stays skipped, with its reason,
// and the run does not count as a success.
FileReport BatchRunner::refusedReport(const BatchJob& job) {
  advance(inputSize(env_, job.input));
  return startReport(job);
}

FileReport BatchRunner::runFile(const Turn& turn) {
  const BatchJob& job = turn.job;
  const std::int64_t size = inputSize(env_, job.input);
  FileReport report = startReport(job);
  FileEnv env(&env_, stopped_);
  FileReporter told(*this);
  auto v = std::make_unique<Vexlor>();
  v->settings = run_.settings;
  v->settings.threads = pipelineThreadsFor(turn.grant);
  v->settings.reporter = &told;
  v->settings.guiMode = 0;
  v->settings.askAtEnd = 0;
  v->useEnv(&env);
  seed(*v, turn.index);
  v->secrets.key = run_.phrase;
  if (!job.target.empty()) v->names.outfileName = job.target;
  BatchFrontEnd frontEnd(iterations_);
  FileRunResult result{1, false};
  if (placeTarget(job, env, *v) == 0 && v->setInfileName(job.input.c_str()) == 0) {
    result = runFileSteps(*v, frontEnd);
  }
  fillReport(*v, result, env, told, &report);
  v.reset();  // its files go through `env`
  advance(std::max<std::int64_t>(size - told.told(), 0));
  return report;
}

void BatchRunner::fillReport(const Vexlor& v, const FileRunResult& result, const FileEnv& env,
                             const FileReporter& told, FileReport* report) {
  const Function function = v.settings.function;
  report->function = function;
  if (writesOutput(function) && v.names.outfileName) report->target = *v.names.outfileName;
  if (!writesOutput(function)) report->target.clear();
  report->bytesIn = env.bytesRead();
  report->bytesOut = env.bytesWritten();
  const bool lossy = result.processed && result.code == resultRecoveredWithLoss;
  if (v.recovery) report->lost = v.recovery->ledger().report.lost;
  if (result.code == 0 || lossy) {
    report->result = FileResult::done;
    if (isDigest(function)) fillDigests(function, told.lastMessage(), report);
    if (lossy) lostAny_ = true;
    return;
  }
  // A file abandoned because another one failed did not fail itself.
  report->result = env.cancelled() ? FileResult::skipped : FileResult::failed;
  report->reason = env.cancelled() ? std::string() : told.reason();
}

void BatchRunner::advance(std::int64_t bytes) {
  const std::int64_t done = doneBytes_ += bytes;
  if (reporter_ == nullptr) return;
  std::lock_guard<std::mutex> lock(told_);
  // A step of half a per cent is as fine as a line can show.
  if (lastTold_ >= 0 && done != totalBytes_ && done - lastTold_ < totalBytes_ / 200 + 1) return;
  if (done <= lastTold_) return;
  lastTold_ = done;
  reporter_->progress(done, totalBytes_);
}

}  // namespace

int pipelineThreadsFor(int grant) {
  if (grant >= 4) return grant - 1;
  return grant >= 2 ? 2 : 1;
}

BatchOutcome runBatch(const BatchRun& run) {
  BatchRunner runner(run);
  return runner.run();
}

}  // namespace vexlor
