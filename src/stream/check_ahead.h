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
// Ownership: owns its worker threads and the job buffers.  The destructor
// stops and joins the threads and wipes every buffer, which hold plain text
// and keystream.  Workers block every asynchronous signal.
#ifndef VEXLOR_STREAM_CHECK_AHEAD_H_
#define VEXLOR_STREAM_CHECK_AHEAD_H_

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "crypto/record_kernels.h"
#include "crypto/symmetric_cipher.h"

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
  // Whether every job from the oldest in flight to `last` was checked.
  bool doneThrough(std::int64_t last) const;
  // Waits until doneThrough(last), the workers waking the reader only then.
  void awaitThrough(std::unique_lock<std::mutex>& lock, std::int64_t last);
  // Wakes workers for the jobs submitted since the last time.
  void tellWorkers();

  VSymmetricCipher* const cipher_;
  const int slots_;
  std::unique_ptr<std::uint8_t[]> buffers_;  // per slot: a block, then its keystream
  std::vector<Job> jobs_;                     // job s lives in slot s % slots_
  std::vector<char> done_;
  std::vector<std::unique_ptr<BackgroundThread>> threads_;

  std::mutex mutex_;
  std::condition_variable workReady_;  // a job was submitted, or stop
  std::condition_variable jobDone_;
  // Jobs by sequence number: retired_ <= started_ <= submitted_.  Only the
  // reader changes retired_ and submitted_.
  std::int64_t retired_ = 0;
  std::int64_t started_ = 0;
  std::int64_t submitted_ = 0;
  std::int64_t awaited_ = -1;  // the reader waits until this job is checked
  int untold_ = 0;             // jobs submitted that no worker was woken for yet
  bool stopping_ = false;
};

}  // namespace vexlor

#endif  // VEXLOR_STREAM_CHECK_AHEAD_H_
