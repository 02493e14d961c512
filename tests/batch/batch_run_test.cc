// The run over many inputs as its front end meets it: each container is the
// one a single run writes for the same draws, whatever the threads; a bad
// file fails alone, with its reason, and leaves nothing behind; a stopped
// run leaves no temporary and no partial output; the files under way never
// ask for more threads than the run was given; the encryptions share one
// calibrated count.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_run.h"
#include "crypto/vrg.h"
#include "cli/vexlor.h"
#include "platform/env.h"
#include "support/container_reader.h"
#include "support/proc_status.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

const char kPhrase[] = "batch phrase";

// An output reaches the disk as the program writes it, without waiting for
// the device: a thousand files would otherwise wait for two thousand
// syncs.  Reads of the names in `refused` fail as for a file that may not
// be read, and every read can be made to take a while, so that files are
// still under way when another one fails.
class QuickEnv : public EnvWrapper {
 public:
  QuickEnv() : EnvWrapper(Env::Default()) {}

  std::set<std::string> refused;
  int readDelayMs = 0;

  std::unique_ptr<ReadableFile> openForReading(const std::string& path) override {
    if (refused.count(path) != 0) {
      errno = EACCES;
      return nullptr;
    }
    std::unique_ptr<ReadableFile> file = EnvWrapper::openForReading(path);
    if (!file || readDelayMs == 0) return file;
    return std::make_unique<SlowFile>(std::move(file), this);
  }
  std::unique_ptr<WritableFile> createExclusive(const std::string& path, unsigned mode) override {
    std::unique_ptr<WritableFile> file = EnvWrapper::createExclusive(path, mode);
    if (!file) return file;
    return std::make_unique<UnsyncedFile>(std::move(file));
  }
  bool syncDirectory(const std::string&) override { return true; }

 private:
  class SlowFile final : public ReadableFile {
   public:
    SlowFile(std::unique_ptr<ReadableFile> file, QuickEnv* env) : file_(std::move(file)), env_(env) {}
    long read(void* buffer, std::size_t n) override {
      env_->sleepMillis(env_->readDelayMs);
      return file_->read(buffer, n);
    }
    bool info(FileInfo* out) override { return file_->info(out); }

   private:
    std::unique_ptr<ReadableFile> file_;
    QuickEnv* env_;
  };
  class UnsyncedFile final : public WritableFile {
   public:
    explicit UnsyncedFile(std::unique_ptr<WritableFile> file) : file_(std::move(file)) {}
    bool append(const void* data, std::size_t n) override { return file_->append(data, n); }
    bool sync() override { return true; }
    bool close() override { return file_->close(); }
    std::int64_t position() const override { return file_->position(); }

   private:
    std::unique_ptr<WritableFile> file_;
  };
};

// The draws of the file at `index`: its own, fixed.
void seedFor(VRG& generator, std::size_t index) {
  const std::string material = "draws of file " + std::to_string(index);
  generator.seed(material.data(), static_cast<int>(material.size()));
}

Settings runSettings(Env& env, Function function, int threads) {
  Settings s;
  s.env = &env;
  s.algorithm = algorithmVc4;
  s.function = function;
  s.threads = threads;
  s.keyIterations = 100;  // keyiter:1 as the settings keyword raises it
  return s;
}

BatchRun batchOf(Env& env, Function function, int threads, const std::vector<std::string>& inputs) {
  BatchRun run;
  run.settings = runSettings(env, function, threads);
  run.phrase = kPhrase;
  run.seedDraws = seedFor;
  for (const std::string& input : inputs) {
    BatchJob job;
    job.input = input;
    run.jobs.push_back(job);
  }
  return run;
}

// What a single run writes for `input` from the draws of `index`: the
// program's steps from the scan to the pass over the data, on one thread.
Bytes singleRunContainer(Env& env, const std::string& input, const std::string& output, std::size_t index) {
  auto v = std::make_unique<Vexlor>();
  v->useEnv(&env);
  seedFor(*v->rg(), index);
  v->settings.quiet = quietOutput;
  v->settings.algorithm = algorithmVc4;
  v->settings.function = Function::encrypt;
  v->settings.threads = 1;
  v->settings.keyIterations = 100;
  v->secrets.key = kPhrase;
  EXPECT_EQ(v->setInfileName(input.c_str()), 0);
  v->names.outfileName = output;
  EXPECT_EQ(v->scanInfile(), 0);
  EXPECT_EQ(v->createCipher(), 0);
  EXPECT_EQ(v->setPhase1Keys(0), 0);
  EXPECT_EQ(v->process(), 0);
  v.reset();
  return readFile(output);
}

// The names in `folder` that start with a dot: the temporaries of outputs
// in the making.
std::vector<std::string> temporariesIn(const std::string& folder) {
  std::vector<std::string> found;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return found;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name[0] == '.') found.push_back(name);
  }
  closedir(dir);
  return found;
}

bool exists(const std::string& path) {
  FileInfo info;
  return Env::Default()->fileInfo(path, &info, false);
}

// --- the same containers as single runs -------------------------------------------------

// Empty files and every size around the first three block boundaries.
const std::vector<std::size_t> kSizes = {0, 1, 30003, 30004, 30005, 60007, 60008, 60009, 90011, 90012, 90013};

TEST(BatchRun, AThousandContainersAreEachTheSingleRunsForTheSameDraws) {
  TempDir dir;
  const std::string plainDir = dir.file("plain");
  const std::string singleDir = dir.file("single");
  ASSERT_EQ(::mkdir(plainDir.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(singleDir.c_str(), 0700), 0);
  QuickEnv env;
  constexpr std::size_t kFiles = 1000;
  std::vector<std::string> inputs;
  for (std::size_t i = 0; i < kFiles; ++i) {
    inputs.push_back(plainDir + "/f" + std::to_string(i) + ".bin");
    writeFile(inputs.back(), testing::randomBytes(kSizes[i % kSizes.size()], static_cast<std::uint32_t>(i)));
  }
  const BatchOutcome outcome = runBatch(batchOf(env, Function::encrypt, 4, inputs));
  EXPECT_EQ(outcome.exitCode, 0);
  ASSERT_EQ(outcome.reports.size(), kFiles);
  std::set<std::string> salts;
  for (std::size_t i = 0; i < kFiles; ++i) {
    const FileReport& r = outcome.reports[i];
    ASSERT_EQ(r.result, FileResult::done) << r.name << ": " << r.reason;
    EXPECT_EQ(r.name, inputs[i]);
    EXPECT_EQ(r.target, inputs[i] + ".vlk");
    EXPECT_EQ(r.function, Function::encrypt);
    EXPECT_EQ(r.bytesIn, static_cast<std::int64_t>(kSizes[i % kSizes.size()]));
    const Bytes batch = readFile(r.target);
    EXPECT_EQ(r.bytesOut, static_cast<std::int64_t>(batch.size()));
    const Bytes single = singleRunContainer(env, inputs[i], singleDir + "/f.vlk", i);
    ASSERT_EQ(batch, single) << "file " << i << " of " << kSizes[i % kSizes.size()] << " bytes";
    ::unlink((singleDir + "/f.vlk").c_str());
    salts.insert(testing::toHex(testing::readContainer(batch, kPhrase).salt));
  }
  EXPECT_EQ(salts.size(), kFiles) << "every container draws its own salt";
  EXPECT_TRUE(temporariesIn(plainDir).empty());

  // And back: each file's plain text, from a run that chooses the
  // direction by the scan.
  std::vector<std::string> containers;
  for (const std::string& input : inputs) {
    containers.push_back(input + ".vlk");
    ::unlink(input.c_str());
  }
  const BatchOutcome back = runBatch(batchOf(env, Function::chosenByScan, 4, containers));
  EXPECT_EQ(back.exitCode, 0);
  for (std::size_t i = 0; i < kFiles; ++i) {
    const FileReport& r = back.reports[i];
    ASSERT_EQ(r.result, FileResult::done) << r.name << ": " << r.reason;
    EXPECT_EQ(r.function, Function::decrypt);
    EXPECT_EQ(r.target, inputs[i]);
    EXPECT_EQ(readFile(inputs[i]), testing::randomBytes(kSizes[i % kSizes.size()], static_cast<std::uint32_t>(i)));
    EXPECT_EQ(r.bytesOut, static_cast<std::int64_t>(kSizes[i % kSizes.size()]));
  }
}

// However the threads are shared out, a file's container is the same.
TEST(BatchRun, TheThreadsAFileGetsChangeNoByte) {
  TempDir dir;
  QuickEnv env;
  const std::vector<std::size_t> sizes = {30004 * 40 + 17, 30004 * 12, 5, 30004 * 25 + 1};
  std::vector<std::string> inputs;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    inputs.push_back(dir.file("big" + std::to_string(i)));
    writeFile(inputs.back(), testing::randomBytes(sizes[i], static_cast<std::uint32_t>(i) + 7));
  }
  std::map<std::string, Bytes> first;
  for (const int threads : {1, 2, 3, 8, 13}) {
    const BatchOutcome outcome = runBatch(batchOf(env, Function::encrypt, threads, inputs));
    ASSERT_EQ(outcome.exitCode, 0) << threads;
    for (const std::string& input : inputs) {
      const Bytes container = readFile(input + ".vlk");
      if (first.count(input) == 0) first[input] = container;
      EXPECT_EQ(container, first[input]) << input << " with threads:" << threads;
      ::unlink((input + ".vlk").c_str());
    }
  }
}

struct ThreadShare {
  int grant;
  int pipelineThreads;
};

TEST(BatchRun, APipelineWithItsKeystreamThreadStaysWithinItsGrant) {
  for (const ThreadShare& c : std::vector<ThreadShare>{{1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 4}, {16, 15}}) {
    EXPECT_EQ(pipelineThreadsFor(c.grant), c.pipelineThreads) << c.grant;
  }
}

// The threads of this process, from /proc.
int threadsNow() {
  const std::string status = testing::procFile(getpid(), "status");
  const std::size_t at = status.find("Threads:");
  return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 8);
}

// Samples the process's threads whenever the run's progress moves.
class ThreadCounter : public Reporter {
 public:
  void progress(std::int64_t, std::int64_t) override { most = std::max(most, threadsNow()); }
  int most = 0;
};

struct ThreadBudget {
  int threads;
  int smallFiles;  // first, then
  int bigFiles;    // which get pipelines of their own when few remain
};

TEST(BatchRun, TheFilesUnderWayNeverAskForMoreThreadsThanTheRunWasGiven) {
  // A sanitizer's runtime starts a thread of its own at the first thread
  // the process creates; let that happen before the count is taken.
  std::thread([] {}).join();
  const int before = threadsNow();
  ASSERT_GT(before, 0);
  const std::vector<ThreadBudget> budgets = {{1, 3, 2}, {3, 6, 4}, {6, 6, 4}, {6, 0, 2}, {8, 1, 2}, {5, 0, 3}};
  for (const ThreadBudget& c : budgets) {
    TempDir dir;
    QuickEnv env;
    std::vector<std::string> inputs;
    for (int i = 0; i < c.smallFiles + c.bigFiles; ++i) {
      inputs.push_back(dir.file("in" + std::to_string(i)));
      const std::size_t size = i < c.smallFiles ? 4000 : 3 * 1024 * 1024;
      writeFile(inputs.back(), testing::randomBytes(size, static_cast<std::uint32_t>(i)));
    }
    ThreadCounter counter;
    BatchRun run = batchOf(env, Function::encrypt, c.threads, inputs);
    run.settings.reporter = &counter;
    ASSERT_EQ(runBatch(run).exitCode, 0) << c.threads;
    // The calling thread is one of the run's.
    EXPECT_LE(counter.most, before + c.threads - 1) << "threads:" << c.threads;
    EXPECT_GT(counter.most, 0);
  }
}

// --- a bad file fails alone ----------------------------------------------------------

Bytes containerOf(const Bytes& plain, const char* phrase) {
  Options options;
  options.iterations = 100;
  std::vector<std::uint8_t> container;
  EXPECT_TRUE(encryptMemory(plain.data(), plain.size(), phrase, options, &container).ok());
  return container;
}

TEST(BatchRun, ExactlyTheBadFilesFailEachWithItsReasonAndNothingOfThemIsWritten) {
  TempDir dir;
  QuickEnv env;
  const Bytes plain = testing::randomBytes(70000, 5);
  const Bytes good = containerOf(plain, kPhrase);
  Bytes damaged = good;
  damaged[good.size() / 2] ^= 0x40;
  const Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size()) - 100);
  struct Case {
    std::string name;
    Bytes container;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"good1", good, false},          {"damaged", damaged, true},
      {"cut", cut, true},              {"wrong", containerOf(plain, "other phrase"), true},
      {"unreadable", good, true},      {"exists", good, true},
      {"good2", good, false},          {"missing", {}, true},
  };
  std::vector<std::string> inputs;
  for (const Case& c : cases) {
    inputs.push_back(dir.file(c.name + ".vlk"));
    if (c.name != "missing") writeFile(inputs.back(), c.container);
  }
  env.refused.insert(dir.file("unreadable.vlk"));
  const Bytes standing = {'k', 'e', 'e', 'p'};
  writeFile(dir.file("exists"), standing);

  const BatchOutcome outcome = runBatch(batchOf(env, Function::decrypt, 3, inputs));
  EXPECT_EQ(outcome.exitCode, 1);
  ASSERT_EQ(outcome.reports.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FileReport& r = outcome.reports[i];
    const std::string target = dir.file(cases[i].name);
    EXPECT_EQ(r.result, cases[i].fails ? FileResult::failed : FileResult::done) << r.name << ": " << r.reason;
    EXPECT_EQ(r.reason.empty(), !cases[i].fails) << r.name << ": " << r.reason;
    EXPECT_EQ(r.reason.find('\n'), std::string::npos) << r.reason;
    EXPECT_NE(r.reason.rfind("error: ", 0), 0u) << r.reason;
    if (cases[i].name == "exists") {
      EXPECT_EQ(readFile(target), standing);
    } else if (cases[i].fails) {
      EXPECT_FALSE(exists(target)) << target;
    } else {
      EXPECT_EQ(readFile(target), plain);
      EXPECT_EQ(r.bytesOut, static_cast<std::int64_t>(plain.size()));
    }
  }
  EXPECT_NE(outcome.reports[3].reason.find("wrong key"), std::string::npos) << outcome.reports[3].reason;
  EXPECT_NE(outcome.reports[5].reason.find("exists; -f replaces it"), std::string::npos)
      << outcome.reports[5].reason;
  EXPECT_TRUE(temporariesIn(dir.path()).empty());
}

TEST(BatchRun, ARecoveryReportsTheRangesItLost) {
  TempDir dir;
  QuickEnv env;
  const Bytes plain = testing::randomBytes(30004 * 4, 9);
  Bytes damaged = containerOf(plain, kPhrase);
  damaged[damaged.size() / 2] ^= 0x01;
  writeFile(dir.file("a.vlk"), damaged);
  writeFile(dir.file("b.vlk"), containerOf(plain, kPhrase));
  const BatchOutcome outcome =
      runBatch(batchOf(env, Function::recover, 2, {dir.file("a.vlk"), dir.file("b.vlk")}));
  EXPECT_EQ(outcome.exitCode, 1) << "a lost block is no success";
  ASSERT_EQ(outcome.reports.size(), 2u);
  EXPECT_EQ(outcome.reports[0].result, FileResult::done);
  ASSERT_EQ(outcome.reports[0].lost.size(), 1u);
  EXPECT_EQ(outcome.reports[0].lost[0].length, 30004);
  EXPECT_EQ(outcome.reports[0].lost[0].offset % 30004, 0);
  EXPECT_EQ(outcome.reports[1].result, FileResult::done);
  EXPECT_TRUE(outcome.reports[1].lost.empty());
  EXPECT_EQ(readFile(dir.file("b")), plain);
}

TEST(BatchRun, DigestsComeAsLowerCaseHex) {
  TempDir dir;
  QuickEnv env;
  writeFile(dir.file("abc"), Bytes{'a', 'b', 'c'});
  writeFile(dir.file("empty"), Bytes{});
  const std::vector<std::string> inputs = {dir.file("abc"), dir.file("empty")};
  const BatchOutcome both = runBatch(batchOf(env, Function::digestBoth, 2, inputs));
  ASSERT_EQ(both.exitCode, 0);
  EXPECT_EQ(both.reports[0].md5, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(both.reports[0].sha1, "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(both.reports[1].md5, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(both.reports[1].sha1, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_TRUE(both.reports[0].target.empty());
  const BatchOutcome md5 = runBatch(batchOf(env, Function::digestMd5, 1, inputs));
  EXPECT_EQ(md5.reports[0].md5, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_TRUE(md5.reports[0].sha1.empty());
  const BatchOutcome sha1 = runBatch(batchOf(env, Function::digestSha1, 1, inputs));
  EXPECT_EQ(sha1.reports[0].sha1, "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_TRUE(sha1.reports[0].md5.empty());
}

// The plan names each target and may refuse an input; the runner makes the
// folders of a target only when its file runs, and a folder it cannot make
// fails that file alone.
TEST(BatchRun, PlannedTargetsGoWhereThePlanSaysAndRefusedInputsAreNotRun) {
  TempDir dir;
  QuickEnv env;
  const Bytes plain = testing::randomBytes(40000, 3);
  const std::vector<std::string> names = {"a", "b", "c", "d"};
  for (const std::string& name : names) writeFile(dir.file(name), plain);
  BatchRun run = batchOf(env, Function::encrypt, 2, {});
  const std::vector<std::string> targets = {dir.file("out/x/a.vlk"), dir.file("out/b.vlk"),
                                            dir.file("out/no/c.vlk"), dir.file("out/d.vlk")};
  for (std::size_t i = 0; i < names.size(); ++i) {
    BatchJob job;
    job.input = dir.file(names[i]);
    job.target = targets[i];
    if (names[i] == "b") job.refusal = "refused by the plan";
    run.jobs.push_back(job);
  }
  std::vector<std::string> made;
  std::mutex madeMutex;
  run.makeTargetFolder = [&](const std::string& target, Env&) -> std::string {
    std::lock_guard<std::mutex> lock(madeMutex);
    made.push_back(target);
    if (target.find("/no/") != std::string::npos) return "can't make folder no";
    const std::string out = dir.file("out");
    ::mkdir(out.c_str(), 0700);
    ::mkdir((out + "/x").c_str(), 0700);
    return "";
  };
  const BatchOutcome outcome = runBatch(run);
  EXPECT_EQ(outcome.exitCode, 1);
  ASSERT_EQ(outcome.reports.size(), 4u);
  EXPECT_EQ(outcome.reports[0].result, FileResult::done) << outcome.reports[0].reason;
  EXPECT_EQ(outcome.reports[0].target, targets[0]);
  EXPECT_EQ(testing::readContainer(readFile(targets[0]), kPhrase).plain, plain);
  EXPECT_EQ(outcome.reports[1].result, FileResult::skipped);
  EXPECT_EQ(outcome.reports[1].reason, "refused by the plan");
  EXPECT_EQ(outcome.reports[1].bytesIn, 0);
  EXPECT_FALSE(exists(targets[1]));
  EXPECT_EQ(outcome.reports[2].result, FileResult::failed);
  EXPECT_EQ(outcome.reports[2].reason, "can't make folder no");
  EXPECT_EQ(outcome.reports[3].result, FileResult::done) << outcome.reports[3].reason;
  EXPECT_EQ(testing::readContainer(readFile(targets[3]), kPhrase).plain, plain);
  std::vector<std::string> expected = {targets[0], targets[2], targets[3]};
  std::sort(made.begin(), made.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(made, expected);
}

// --- one count for the run ----------------------------------------------------------

TEST(BatchRun, EveryEncryptionOfARunDerivesWithTheOneCalibratedCount) {
  TempDir dir;
  QuickEnv env;
  std::vector<std::string> inputs;
  for (int i = 0; i < 6; ++i) {
    inputs.push_back(dir.file("c" + std::to_string(i)));
    writeFile(inputs.back(), testing::randomBytes(100 + i, static_cast<std::uint32_t>(i)));
  }
  BatchRun run = batchOf(env, Function::encrypt, 3, inputs);
  run.settings.keyIterations = 0;  // timed
  run.seedDraws = nullptr;
  const BatchOutcome outcome = runBatch(run);
  ASSERT_EQ(outcome.exitCode, 0);
  std::set<std::uint32_t> counts;
  for (const std::string& input : inputs) {
    const testing::ReadContainer read = testing::readContainer(readFile(input + ".vlk"), kPhrase);
    EXPECT_TRUE(read.error.empty()) << read.error;
    counts.insert(read.iterations);
  }
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_GE(*counts.begin(), 1500u);
}

// --- --fail-fast ---------------------------------------------------------------------

// With someone to tell, the runner keeps no report: each file is told once,
// and the outcome still says whether every one was done.
TEST(BatchRun, ToldReportsAreNotKeptAndStillDecideTheExitCode) {
  TempDir dir;
  QuickEnv env;
  const std::string good = dir.file("good");
  writeFile(good, testing::randomBytes(3000, 5));
  const struct {
    std::vector<std::string> inputs;
    int exitCode;
  } cases[] = {
      {{good, dir.file("missing")}, 1},
      {{good}, 0},
  };
  for (const auto& c : cases) {
    BatchRun run = batchOf(env, Function::encrypt, 2, c.inputs);
    run.settings.forceOverwrite = 1;
    std::map<std::size_t, FileResult> told;
    std::size_t toldTwice = 0;
    std::mutex toldMutex;
    run.fileDone = [&](std::size_t index, const FileReport& report) {
      std::lock_guard<std::mutex> lock(toldMutex);
      toldTwice += !told.emplace(index, report.result).second;
    };
    const BatchOutcome outcome = runBatch(run);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.inputs.size();
    EXPECT_TRUE(outcome.reports.empty());
    EXPECT_EQ(outcome.taken, c.inputs.size());
    EXPECT_EQ(toldTwice, 0u);
    ASSERT_EQ(told.size(), c.inputs.size());
    EXPECT_EQ(told[0], FileResult::done);
    if (c.inputs.size() > 1) {
      EXPECT_EQ(told[1], FileResult::failed);
    }
  }
}

// Opening `held` waits until release(), or until a deadline, so that a run
// that did wait for it still ends.
class HoldingEnv : public QuickEnv {
 public:
  explicit HoldingEnv(std::string held) : held_(std::move(held)) {}
  std::unique_ptr<ReadableFile> openForReading(const std::string& path) override {
    if (path == held_) {
      std::unique_lock<std::mutex> lock(mutex_);
      released_.wait_for(lock, std::chrono::seconds(20), [&] { return open_; });
    } else {
      std::lock_guard<std::mutex> lock(mutex_);
      opened_.insert(path);
    }
    return QuickEnv::openForReading(path);
  }
  // The inputs but the held one opened so far.
  std::size_t opened() {
    std::lock_guard<std::mutex> lock(mutex_);
    return opened_.size();
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    released_.notify_all();
  }

 private:
  const std::string held_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
  std::set<std::string> opened_;
};

// One file held up among many: the files finished after it are told after
// it, so the run takes none more than its window ahead of it, and the
// reports waiting to be told stay bounded however many files follow.
TEST(BatchRun, NoFileIsTakenMoreThanAWindowAheadOfTheOldestUnderWay) {
  TempDir dir;
  std::vector<std::string> inputs;
  for (int i = 0; i < 1100; ++i) {
    inputs.push_back(dir.file("w" + std::to_string(i)));
    writeFile(inputs.back(), Bytes());
  }
  HoldingEnv env(inputs[0]);
  BatchRun run = batchOf(env, Function::encrypt, 4, inputs);
  std::mutex toldMutex;
  std::size_t told = 0, toldWhileHeld = 0, openedWhenReleased = 0;
  bool released = false;
  run.fileDone = [&](std::size_t index, const FileReport& report) {
    std::lock_guard<std::mutex> lock(toldMutex);
    EXPECT_EQ(report.result, FileResult::done) << index;
    ++told;
    if (released || ++toldWhileHeld < 1023) return;
    // All the window holds.  A run that went on regardless would open the
    // next files meanwhile; this one cannot take them.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    openedWhenReleased = env.opened();
    released = true;
    env.release();
  };
  const BatchOutcome outcome = runBatch(run);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(told, inputs.size());
  EXPECT_EQ(toldWhileHeld, 1023u);
  EXPECT_EQ(openedWhenReleased, 1023u);
}

TEST(BatchRun, FailFastStopsAtTheFirstFailureLeavingOnlyWholeOutputs) {
  TempDir dir;
  QuickEnv env;
  env.readDelayMs = 2;  // the others are still under way when the bad one fails
  std::vector<std::string> inputs;
  std::vector<Bytes> plains;
  for (int i = 0; i < 30; ++i) {
    inputs.push_back(dir.file("p" + std::to_string(i)));
    plains.push_back(testing::randomBytes(i == 1 ? 10 : 2 * 1024 * 1024, static_cast<std::uint32_t>(i)));
    writeFile(inputs.back(), plains.back());
  }
  env.refused.insert(inputs[1]);
  BatchRun run = batchOf(env, Function::encrypt, 4, inputs);
  run.failFast = true;
  // The runner keeps no report it told: the ones told are all there is.
  std::map<std::size_t, FileReport> told;
  std::size_t toldTwice = 0;
  std::mutex toldMutex;
  run.fileDone = [&](std::size_t index, const FileReport& report) {
    std::lock_guard<std::mutex> lock(toldMutex);
    toldTwice += !told.emplace(index, report).second;
  };
  const BatchOutcome outcome = runBatch(run);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_TRUE(outcome.reports.empty());
  EXPECT_TRUE(temporariesIn(dir.path()).empty());
  // Only the files taken before the stop were told, each once.
  EXPECT_EQ(toldTwice, 0u);
  EXPECT_EQ(told.size(), outcome.taken);
  EXPECT_LE(outcome.taken, 8u) << "the files after the failure were started";
  int failed = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string target = inputs[i] + ".vlk";
    const auto report = told.find(i);
    EXPECT_EQ(report != told.end(), i < outcome.taken) << i;
    if (report != told.end() && report->second.result == FileResult::done) {
      const testing::ReadContainer read = testing::readContainer(readFile(target), kPhrase);
      EXPECT_TRUE(read.error.empty()) << target << ": " << read.error;
      EXPECT_EQ(read.plain, plains[i]) << target;
      continue;
    }
    EXPECT_FALSE(exists(target)) << target << " of a file that was not done";
    failed += report != told.end() && report->second.result == FileResult::failed;
  }
  EXPECT_EQ(failed, 1);
  ASSERT_NE(told.find(1), told.end());
  EXPECT_EQ(told[1].result, FileResult::failed);
}


// --- an ending signal ---------------------------------------------------------------

// In a child: the program's handlers, then a run over `inputs` that writes
// the index of every file reported done to `reportFd`.  Never returns.
[[noreturn]] void runUntilSignalled(QuickEnv& env, const std::vector<std::string>& inputs, int reportFd) {
  installEndSignalHandlers();
  BatchRun run = batchOf(env, Function::encrypt, 4, inputs);
  run.fileDone = [reportFd](std::size_t index, const FileReport& report) {
    if (report.result != FileResult::done) return;
    const std::uint32_t told = static_cast<std::uint32_t>(index);
    if (::write(reportFd, &told, sizeof told) != static_cast<ssize_t>(sizeof told)) _exit(40);
  };
  runBatch(run);
  _exit(41);  // the signal was to end the run first
}

// SIGINT in the middle of 200 files: no temporary is left, every output
// reported done is there and whole, and no other output is anything but
// whole.
TEST(BatchRun, AnEndingSignalLeavesEveryCommittedOutputAndNoTemporary) {
  TempDir dir;
  QuickEnv env;
  env.readDelayMs = 5;
  std::vector<std::string> inputs;
  std::vector<Bytes> plains;
  for (int i = 0; i < 200; ++i) {
    inputs.push_back(dir.file("s" + std::to_string(i)));
    plains.push_back(testing::randomBytes(64 * 1024 + static_cast<std::size_t>(i), static_cast<std::uint32_t>(i)));
    writeFile(inputs.back(), plains.back());
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    runUntilSignalled(env, inputs, fds[1]);
  }
  ::close(fds[1]);
  std::set<std::uint32_t> reported;
  std::uint32_t index = 0;
  while (reported.size() < 30 && ::read(fds[0], &index, sizeof index) == static_cast<ssize_t>(sizeof index)) {
    reported.insert(index);
  }
  ::kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  while (::read(fds[0], &index, sizeof index) == static_cast<ssize_t>(sizeof index)) reported.insert(index);
  ::close(fds[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGINT);

  EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>());
  EXPECT_GE(reported.size(), 30u);
  std::size_t written = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string target = inputs[i] + ".vlk";
    if (!exists(target)) {
      EXPECT_EQ(reported.count(static_cast<std::uint32_t>(i)), 0u) << target << " was reported done";
      continue;
    }
    ++written;
    const testing::ReadContainer read = testing::readContainer(readFile(target), kPhrase);
    EXPECT_TRUE(read.error.empty()) << target << ": " << read.error;
    EXPECT_EQ(read.plain, plains[i]) << target;
  }
  EXPECT_LT(written, inputs.size()) << "the signal came after the run";
}

}  // namespace
}  // namespace vexlor
