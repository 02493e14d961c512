#include "stream/check_ahead.h"

#include <algorithm>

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

}  // namespace

CheckAhead::CheckAhead(VSymmetricCipher* cipher)
    : cipher_(cipher),
      slots_(kSlots),
      buffers_(new std::uint8_t[static_cast<std::size_t>(slots_) * kSlotLength]),
      jobs_(static_cast<std::size_t>(slots_)),
      done_(static_cast<std::size_t>(slots_), 0) {
  for (std::size_t k = 0; k < jobs_.size(); ++k) {
    jobs_[k].block = buffers_.get() + k * kSlotLength;
    jobs_[k].keystream = jobs_[k].block + kRecordBufferLength;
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
    stopping_ = true;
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
// (oldest()), all at once: the reader fills several jobs in a row, and
// waking a worker for each cost it a system call apiece.
void CheckAhead::submit() {
  std::lock_guard<std::mutex> lock(mutex_);
  done_[static_cast<std::size_t>(submitted_ % slots_)] = 0;
  ++submitted_;
  ++untold_;
}

void CheckAhead::tellWorkers() {
  int untold = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    untold = untold_;
    untold_ = 0;
  }
  if (untold == 1) {
    workReady_.notify_one();
  } else if (untold > 1) {
    workReady_.notify_all();
  }
}

bool CheckAhead::doneThrough(std::int64_t last) const {
  for (std::int64_t s = retired_; s <= last; ++s) {
    if (done_[static_cast<std::size_t>(s % slots_)] == 0) return false;
  }
  return true;
}

void CheckAhead::awaitThrough(std::unique_lock<std::mutex>& lock, std::int64_t last) {
  awaited_ = last;
  jobDone_.wait(lock, [&] { return doneThrough(last); });
  awaited_ = -1;
}

CheckAhead::Job* CheckAhead::oldest() {
  if (empty()) return nullptr;
  tellWorkers();
  const std::size_t slot = static_cast<std::size_t>(retired_ % slots_);
  std::unique_lock<std::mutex> lock(mutex_);
  if (done_[slot] == 0) {
    // Waiting for half the jobs in flight at once lets the workers go on
    // without waking the reader for every job.
    awaitThrough(lock, retired_ + std::max<std::int64_t>((submitted_ - retired_) / 2, 1) - 1);
  }
  return &jobs_[slot];
}

void CheckAhead::retire() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++retired_;
}

void CheckAhead::dropUntaken() {
  std::lock_guard<std::mutex> lock(mutex_);
  submitted_ = started_;
  untold_ = 0;
}

void CheckAhead::workerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    workReady_.wait(lock, [&] { return stopping_ || started_ < submitted_; });
    if (stopping_) return;
    const std::size_t slot = static_cast<std::size_t>(started_ % slots_);
    ++started_;
    lock.unlock();
    Job& job = jobs_[slot];
    job.check = cipher_ != nullptr ? decipherDataBlock(*cipher_, job.block, job.e)
                                   : openDataBlockWith(job.keystream, job.block, job.n, job.e);
    lock.lock();
    done_[slot] = 1;
    if (awaited_ >= 0 && doneThrough(awaited_)) jobDone_.notify_one();
  }
}

}  // namespace vexlor
