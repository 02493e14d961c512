// The run over many inputs: every file its own run of the file steps
// (batch/file_run.h) on a fresh engine, concurrently, with one pass phrase,
// one calibrated iteration count and one thread budget for them all.
//
// A pool of long-lived workers (the calling thread is one of them), no
// more than the budget (`threads:N`, 0: the usable CPUs) and the files,
// takes the files in order from a queue; a file's pipeline runs on its
// worker's thread.  Only when there are fewer files than the budget are the
// threads no worker holds shared out, among the files big enough to gain
// from a pipeline of their own, so the run never asks for more threads
// than its budget and a small file never pays a thread start.  At most
// kPendingRemovalSlots files are written at once, so that an ending signal
// finds every temporary file.  What a file's run tells is collected by a
// reporter of its own and made into its FileReport; nothing of it is
// printed.  The run's reporter hears the whole run's progress.  Memory is
// one engine per worker and nothing per file beyond the caller's jobs (a
// BatchJobs source makes each job as its file is taken); a report lives
// only from its file's start until it is told, unless nobody is told (no
// fileDone): then the outcome collects them all.
//
// Every output is whole or absent, per file: a file that fails leaves no
// temporary and never stops the others, unless failFast is set; then no
// file starts after the first failure, the reads of the files under way
// fail so that they are abandoned cleanly, and those files and the ones not
// started are reported skipped.
#ifndef VEXLOR_BATCH_BATCH_RUN_H_
#define VEXLOR_BATCH_BATCH_RUN_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "batch/file_report.h"
#include "cli/settings.h"

namespace vexlor {

class VRG;

struct BatchJob {
  std::string input;   // the input's path, as given or walked
  std::string target;  // empty: the usual target name beside the input (tests and digests: none)
  // Why the plan refused the input before the run (empty: it runs).  A
  // refused job is reported skipped with this reason.
  std::string refusal;
};

// The jobs of a run, made one at a time as the run needs them, so that a
// run over many files need not hold a BatchJob for each.  Called from the
// workers' threads, one call at a time.
class BatchJobs {
 public:
  virtual ~BatchJobs() = default;
  virtual std::size_t size() const = 0;
  virtual BatchJob job(std::size_t index) const = 0;
};

struct BatchRun {
  std::vector<BatchJob> jobs;
  // When set, the jobs are this one's, and `jobs` is not looked at.
  const BatchJobs* jobSource = nullptr;
  // The settings every file starts from (the parser's and VEXLOR's): the
  // function, threads, keyIterations, -f, quiet...  Their env is every
  // file's Env (null: the POSIX services); their reporter hears the run's
  // progress, bytes done of the inputs' total, from the workers' threads,
  // one call at a time (null: nobody).
  Settings settings;
  // The pass phrase for every file, in the caller's locked memory; null
  // when the function needs none.  Never copied.
  const char* phrase = nullptr;
  bool failFast = false;  // --fail-fast
  // Makes the folders a planned target lies in, through `env`, just before
  // its file runs; the reason of the failure, empty on success.  Empty:
  // the folders are there.
  std::function<std::string(const std::string& target, Env& env)> makeTargetFolder;
  // Told each report of a file that was taken from the queue (not those
  // that --fail-fast left), as soon as it is made, in the order the files
  // end, from the workers' threads, one call at a time; the runner keeps
  // none of them.  May be empty: the outcome holds every report.
  std::function<void(std::size_t index, const FileReport& report)> fileDone;
  // Seeds the random generator of the file at `index`; empty: as the
  // program seeds its own (VRG::seed()).  For tests that fix the draws.
  std::function<void(VRG& generator, std::size_t index)> seedDraws;
};

struct BatchOutcome {
  // Without fileDone one per job, in job order, those never taken from the
  // queue skipped; with it none, and the caller tells the jobs from `taken`
  // on itself.
  std::vector<FileReport> reports;
  std::size_t taken = 0;  // the jobs taken from the queue are those before this one
  int exitCode = 0;       // 0 only when every file was done and nothing lost
};

BatchOutcome runBatch(const BatchRun& run);

// The threads one file's pipeline is given out of `grant` threads in all:
// a pipeline with two workers or more runs one more thread for its
// keystream, and with one the calling thread works beside it.
int pipelineThreadsFor(int grant);

}  // namespace vexlor

#endif  // VEXLOR_BATCH_BATCH_RUN_H_
