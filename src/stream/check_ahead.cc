#include "stream/check_ahead.h"

#include <algorithm>
#include <thread>

#include "crypto/secure_zero.h"
#include "format/layout.h"
#include "platform/background_thread.h"

namespace vexlor {
namespace {

constexpr std::size_t kKeystreamLength = static_cast<std::size_t>(encipheredLength(kMaxBlockDataLength));
constexpr std::size_t kSlotLength = kRecordBufferLength + kKeystreamLength;
static_assert(8 + encipheredLength(kMaxBlockDataLength) + kDigestFieldLength <= kRecordBufferLength,
              "the largest stored block fits a slot");

// Enough jobs ahead that no worker waits while the reader draws keystream
// for the next ones (the keystream is the limit, and two workers nearly
// keep up with it; the workers beyond them find fewer jobs each), and
// enough that the time it takes to wake a worker is hidden behind the jobs
// before (on eight CPUs sixteen took about 0.9 x the time of eight, in
// pairs); no more keystream ahead than the search for a block's place
// draws anyway, so that recovery's window stays within what it reserved.
constexpr int kSlots = 16;

// A yield where no other thread waits for the CPU returns at once; 64 polls
// take a few microseconds.
constexpr int kPollsPerYield = 64;

}  // namespace

CheckAhead::CheckAhead(VSymmetricCipher* cipher)
    : cipher_(cipher),
      slots_(kSlots),
      buffers_(new std::uint8_t[static_cast<std::size_t>(slots_) * kSlotLength]),
      jobs_(static_cast<std::size_t>(slots_)),
      finished_(new std::atomic<std::int64_t>[static_cast<std::size_t>(slots_)]) {
  for (std::size_t k = 0; k < jobs_.size(); ++k) {
    jobs_[k].block = buffers_.get() + k * kSlotLength;
    jobs_[k].keystream = jobs_[k].block + kRecordBufferLength;
    finished_[k].store(0);
  }
}

std::unique_ptr<CheckAhead> CheckAhead::start(int workers, VSymmetricCipher* cipher) {
  if (workers < 1) return nullptr;
  if (cipher != nullptr) workers = 1;  // the cipher's order is the jobs' order
  std::unique_ptr<CheckAhead> ahead(new CheckAhead(cipher));
  for (int k = 0; k < workers; ++k) {
    auto thread = std::make_unique<BackgroundThread>();
    if (!thread->start([p = ahead.get()] { p->workerLoop(); })) return nullptr;
    ahead->threads_.push_back(std::move(thread));
  }
  return ahead;
}

CheckAhead::~CheckAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
  }
  workReady_.notify_all();
  for (const auto& thread : threads_) thread->join();
  secureZero(buffers_.get(), static_cast<std::size_t>(slots_) * kSlotLength);
}

CheckAhead::Job* CheckAhead::vacant() {
  if (submitted_ - retired_ >= slots_) return nullptr;
  return &jobs_[static_cast<std::size_t>(submitted_ % slots_)];
}

// The workers are told of the jobs when the reader next asks for one back
// (oldest()), all at once: the reader fills several jobs in a row.
void CheckAhead::submit() { submitted_.store(submitted_.load() + 1); }

// A worker awake takes a job when it is done with its own, or as the
// lookout at once; only jobs beyond those the awake workers will take need
// one more of them.  A worker counts itself asleep before it looks for a
// job one last time, and the reader publishes the jobs before it looks at
// the counts, so that one of the two always sees the other.
void CheckAhead::tellWorkers() {
  const std::int64_t untaken = submitted_.load() - started_.load();
  if (asleep_.load() == 0 || untaken <= awake_.load()) return;
  { std::lock_guard<std::mutex> lock(mutex_); }
  workReady_.notify_one();
}

bool CheckAhead::doneThrough(std::int64_t first, std::int64_t last) const {
  for (std::int64_t s = first; s <= last; ++s) {
    if (finished_[static_cast<std::size_t>(s % slots_)].load() != s + 1) return false;
  }
  return true;
}

// The worker that finishes a job looks at awaited_ after it marks the job
// done, and the reader here stores it before it looks at the jobs: one of
// the two sees the other.
void CheckAhead::awaitThrough(std::int64_t last) {
  std::unique_lock<std::mutex> lock(mutex_);
  awaitedFrom_.store(retired_);
  awaited_.store(last);
  jobDone_.wait(lock, [&] { return doneThrough(retired_, last); });
  awaited_.store(-1);
}

CheckAhead::Job* CheckAhead::oldest() {
  if (empty()) return nullptr;
  tellWorkers();
  if (!doneThrough(retired_, retired_)) {
    // Waiting for half the jobs in flight at once lets the workers go on
    // without waking the reader for every job.
    awaitThrough(retired_ + std::max<std::int64_t>((submitted_ - retired_) / 2, 1) - 1);
  }
  return &jobs_[static_cast<std::size_t>(retired_ % slots_)];
}

void CheckAhead::retire() { ++retired_; }

// Workers take jobs under the lock, so none is taken while the rest go.
void CheckAhead::dropUntaken() {
  std::lock_guard<std::mutex> lock(mutex_);
  submitted_.store(started_.load());
}

void CheckAhead::workerLoop() {
  KeystreamWatch watch;
  std::unique_lock<std::mutex> lock(mutex_);
  ++awake_;
  for (;;) {
    if (stopping_.load()) return;
    if (jobWaiting()) {
      checkNext(lock);
      continue;
    }
    if (lookOut(lock, watch)) continue;
    --awake_;
    ++asleep_;
    workReady_.wait(lock, [&] { return stopping_.load() || jobWaiting(); });
    --asleep_;
    ++awake_;
  }
}

void CheckAhead::checkNext(std::unique_lock<std::mutex>& lock) {
  const std::int64_t sequence = started_.load();
  started_.store(sequence + 1);
  // Someone must be awake for the next job, and for the ones already there.
  const bool wakeOne = asleep_ > 0 && (awake_ == 1 || jobWaiting());
  lock.unlock();
  if (wakeOne) workReady_.notify_one();
  const std::size_t slot = static_cast<std::size_t>(sequence % slots_);
  Job& job = jobs_[slot];
  job.check = cipher_ != nullptr ? decipherDataBlock(*cipher_, job.block, job.e)
                                 : openDataBlockWith(job.keystream, job.block, job.n, job.e);
  finished_[slot].store(sequence + 1);
  const std::int64_t awaited = awaited_.load();
  if (awaited >= 0 && doneThrough(awaitedFrom_.load(), awaited)) {
    { std::lock_guard<std::mutex> wake(mutex_); }
    jobDone_.notify_one();
  }
  lock.lock();
}

// While the reader goes on, its next job comes within a block's keystream
// or so; a watch in which no job came ends, and the watch's backoff then
// puts the lookout to sleep through its next turns.  Where the threads
// outnumber the CPUs the reader may be waiting for this very CPU, so the
// lookout offers it now and then (with threads:8 on four CPUs, a lookout
// that did not took 1.1-1.2 x the time of one that did, in pairs).
bool CheckAhead::lookOut(std::unique_lock<std::mutex>& lock, KeystreamWatch& watch) {
  if (lookout_ || watch.sleepsThisTime()) return false;
  lookout_ = true;
  lock.unlock();
  int polls = 0;
  const auto came = [&] {
    if (++polls % kPollsPerYield == 0) std::this_thread::yield();
    return stopping_.load() || jobWaiting();
  };
  const bool cameInTime = watch.watchWhileMoving([&] { return submitted_.load(); }, came);
  lock.lock();
  lookout_ = false;
  return cameInTime;
}

}  // namespace vexlor
