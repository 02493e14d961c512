// CheckAhead: data blocks checked on worker threads ahead of a reader that
// decides about each of them in order (recovery).
//
// The reader guesses where the next blocks lie (one after another, each in
// step with the keystream), fills a job for each with a copy of the stored
// block and of its stretch of keystream, and submits it.  Workers check and
// decipher the jobs, any number at once.  The reader then takes them back
// oldest first; when a guess proves wrong it drops the rest and decides on
// that block itself.  The keystream stays on the reader's side, which draws
// it in order anyway; the workers take the two hashes, the larger part of
// the work.
//
// With a cipher instead, the one worker runs it over the jobs in order with
// the outer hash alongside, as the record pipeline's single worker does, and
// the reader takes the inner hash: on two CPUs RC4 and MD5 interleaved on
// one cost little more than MD5 alone.  The cipher then belongs to the
// worker while jobs are in flight, and every job a worker took has moved it
// on, whatever its verdict.
//
// Waking a worker costs the waker a system call and, on a virtual machine,
// often an interrupt to another CPU: at one job per block that took the
// reader, the walk's one thread, about a third of its time.  So a worker
// with nothing to do looks out for the next job awake, one at a time, and
// a worker that takes a job while no other is awake wakes one; the reader
// wakes a worker only when none is awake or the jobs no one took outnumber
// those that are.
//
// Ownership: owns its worker threads and the job buffers.  The destructor
// stops and joins the threads and wipes every buffer, which hold plain text
// and keystream.  Workers block every asynchronous signal.
#ifndef VEXLOR_STREAM_CHECK_AHEAD_H_
#define VEXLOR_STREAM_CHECK_AHEAD_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "crypto/record_kernels.h"
#include "crypto/symmetric_cipher.h"
#include "stream/keystream_watch.h"

namespace vexlor {

class BackgroundThread;

class CheckAhead {
 public:
  struct Job {
    // The stored block (8 + e + 16 bytes) as the reader fills it; after the
    // check, the plain text at block + 8 when the verdict is ok.
    std::uint8_t* block = nullptr;
    std::uint8_t* keystream = nullptr;  // the block's e bytes of keystream
    int n = 0;                          // its data length
    int e = 0;                          // its enciphered length
    std::int64_t at = 0;                // container offset
    std::int64_t plain = 0;             // the output offset it was guessed at
    std::int64_t stream = 0;            // the keystream position it was guessed at
    // The verdict; with a cipher, of the outer hash alone (the block is
    // deciphered in any case).
    BlockCheck check = BlockCheck::ok;
  };

  // `workers` threads (at least 1), or with `cipher` (not owned) one, which
  // runs it.  Null when no thread could be started.
  static std::unique_ptr<CheckAhead> start(int workers, VSymmetricCipher* cipher = nullptr);
  ~CheckAhead();
  CheckAhead(const CheckAhead&) = delete;
  CheckAhead& operator=(const CheckAhead&) = delete;

  // The next job to fill; null while every job is in flight.
  Job* vacant();
  // Hands the job vacant() gave to the workers (who hear of it at the
  // next oldest()).
  void submit();
  // The oldest job in flight, once checked; null when none is in flight.
  Job* oldest();
  // Gives the oldest job back.
  void retire();
  // Drops the jobs no worker took; those taken still come back through
  // oldest().
  void dropUntaken();
  bool empty() const { return retired_ == submitted_; }
  int inFlight() const { return static_cast<int>(submitted_ - retired_); }
  bool runsCipher() const { return cipher_ != nullptr; }

 private:
  explicit CheckAhead(VSymmetricCipher* cipher);
  void workerLoop();
  // Takes the next job, which is there, and checks it (the lock released
  // meanwhile).
  void checkNext(std::unique_lock<std::mutex>& lock);
  // A worker with nothing to do: whether a job came while it looked out.
  bool lookOut(std::unique_lock<std::mutex>& lock, KeystreamWatch& watch);
  // Whether a job is there for a worker to take.
  bool jobWaiting() const { return started_.load() < submitted_.load(); }
  // Whether every job from `first` to `last` was checked.
  bool doneThrough(std::int64_t first, std::int64_t last) const;
  // Waits until every job from the oldest in flight to `last` was checked,
  // the workers waking the reader only then.
  void awaitThrough(std::int64_t last);
  // Wakes a worker when the jobs no one took outnumber the workers awake.
  void tellWorkers();

  VSymmetricCipher* const cipher_;
  const int slots_;
  std::unique_ptr<std::uint8_t[]> buffers_;  // per slot: a block, then its keystream
  std::vector<Job> jobs_;                     // job s lives in slot s % slots_
  // Per slot: 1 + the sequence number of the last job checked there.
  std::unique_ptr<std::atomic<std::int64_t>[]> finished_;
  std::vector<std::unique_ptr<BackgroundThread>> threads_;

  std::mutex mutex_;
  std::condition_variable workReady_;  // a job was submitted, or stop
  std::condition_variable jobDone_;
  // Jobs by sequence number: retired_ <= started_ <= submitted_.  Only the
  // reader changes retired_ and submitted_, workers started_ under the
  // mutex, and the reader takes it to drop jobs no worker took.
  std::int64_t retired_ = 0;
  std::atomic<std::int64_t> started_{0};
  std::atomic<std::int64_t> submitted_{0};
  // The reader waits until the jobs from awaitedFrom_ to awaited_ are checked.
  std::atomic<std::int64_t> awaitedFrom_{0};
  std::atomic<std::int64_t> awaited_{-1};
  // Workers not asleep (at work or on the lookout), and asleep; changed
  // under the mutex.
  std::atomic<int> awake_{0};
  std::atomic<int> asleep_{0};
  bool lookout_ = false;  // a worker looks out for the next job; under the mutex
  std::atomic<bool> stopping_{false};
};

}  // namespace vexlor

#endif  // VEXLOR_STREAM_CHECK_AHEAD_H_
