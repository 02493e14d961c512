// RecordPipeline: the data blocks of one run sealed or checked, on the
// calling thread alone or on several, handed back in record order.  It is
// the one record loop of every run: without workers each record is worked
// on, in one fused pass, when it is submitted, and delivered before the next
// one is filled, which is the serial run; only the keyless test holds one
// record back, to hash it beside the next.
//
// The calling thread fills records in order (reading the input and cutting
// it into blocks), submits them, and gets them back finished, in the same
// order, through the delivery function, which writes and reports them.
// Workers seal or check the records in between, any number at once.  The
// RC4 keystream is one serial chain that depends only on the key, so with
// two workers or more one more thread runs the cipher ahead into a bounded
// ring (KeystreamRing), and each worker XORs its record's stretch of it; the
// cipher belongs to that thread until the pipeline is destroyed, and it may
// have run beyond the last record.  A single worker instead runs the bare
// cipher over the records itself, in order, and the calling thread takes
// both hashes: on two CPUs that costs less than the keystream on a thread of
// its own (measured).  The calling thread holds each record until the next
// one comes and takes the hashes of two pairs of records at once, the pair
// it is about to submit (sealing: their inner hashes; opening: their outer
// ones) and two records the worker has finished (sealing: their outer
// hashes; opening: their inner ones), or else those at delivery: four
// chains side by side cost not much more than one MD5.  For the keyless
// test a single worker and the calling thread share the outer hashes, two
// records in five on this thread.  A caller may instead leave
// the filling of each record's stored block to the thread that works on it
// (fillLate), so that the reading of the input is spread over the workers.
//
// Everything the run prints and writes happens on the calling thread, in
// record order.  A delivery that fails ends the deliveries: no record after
// it is ever handed back.  Records and keystream are bounded, so memory does
// not grow with the input.  The worker threads block every asynchronous
// signal, so that signals keep going to the calling thread alone.  The
// destructor stops and joins every thread, whatever state the run is in,
// and wipes every record and all keystream.
#ifndef VEXLOR_STREAM_RECORD_PIPELINE_H_
#define VEXLOR_STREAM_RECORD_PIPELINE_H_

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "crypto/md5.h"
#include "crypto/record_kernels.h"
#include "crypto/sha1.h"
#include "crypto/symmetric_cipher.h"
#include "stream/keystream_ring.h"
#include "stream/keystream_watch.h"

namespace vexlor {

class BackgroundThread;

enum class RecordWork {
  seal,        // encryption: inner hash, enciphering, outer hash
  open,        // decryption and the inner test: outer hash, deciphering, inner hash
  outerCheck,  // the keyless test: the outer hash alone
  digest,      // the digest runs: plain input into the running digests
};

// The running digests a digest run feeds, in record order; null: not
// wanted.  Not owned.
struct RecordDigests {
  VMD5* md5 = nullptr;
  VSHA1* sha1 = nullptr;
};

// One data block in its buffer of kRecordBufferLength bytes; for digest
// the input bytes alone, up to the pipeline's capacity().
struct PipelineRecord {
  std::uint8_t* block = nullptr;
  std::int32_t n = 0;  // data length
  // seal: the block's length up to the end of its EOF field, filled in the
  // clear (header, data, 20 bytes for the inner hash, filler, EOF field);
  // open, outerCheck: the length e of its enciphered part, the stored block
  // (8 + e + 16 bytes) filled.
  int length = 0;
  int gap = 0;        // seal: filler bytes, for the log
  bool last = false;  // seal: the EOF flag was set; open: it was found set
  // After the work: seal: the stored block's length; open, outerCheck: the
  // verdict (the plain text is then at block + 8).
  int stored = 0;
  BlockCheck check = BlockCheck::ok;
  std::int64_t position = 0;  // where its stretch of keystream starts
  // With one worker: the calling thread takes this record's outer hash as
  // well (sealing: by its delivery; opening: before the worker gets it).
  bool outerHashHere = false;
  // With a filler (RecordPipeline::fillLate): where the stored block starts
  // in the input, and whether the filler found it cut short.
  std::int64_t at = 0;
  bool cut = false;
};

class RecordPipeline {
 public:
  // Called on the calling thread for each finished record, in order; a
  // non-zero result ends the deliveries and becomes the run's result.
  using Deliver = std::function<int(PipelineRecord&)>;

  // `workers` threads seal or check, none: the calling thread does; with a
  // cipher (required for seal and open, ignored for outerCheck) and two
  // workers or more, one more runs its keystream from where it stands.
  // The digests are fed in order, so digest takes one worker at most, which
  // takes MD5 (or SHA-1 alone), the calling thread the SHA-1 beside it.
  // Null when the threads could not be started; the cipher is then
  // untouched.
  static std::unique_ptr<RecordPipeline> start(RecordWork work, VSymmetricCipher* cipher,
                                               int workers, Deliver deliver,
                                               RecordDigests digests = {});
  ~RecordPipeline();
  RecordPipeline(const RecordPipeline&) = delete;
  RecordPipeline& operator=(const RecordPipeline&) = delete;

  // The next record to fill (its block still holds an earlier record);
  // while all are in flight, delivers the oldest ones first.  Null after a
  // failed delivery.
  PipelineRecord* next();
  // Hands the record next() gave to the workers.
  void submit(PipelineRecord* record);
  // Delivers every record submitted.  0, or the failed delivery's result
  // (also when that came earlier, through next()).
  int finish();
  // Delivers the oldest record submitted and not yet delivered, for a
  // caller that takes them one at a time; false when there was none or its
  // delivery failed (now or before).
  bool deliverNext();
  // Called on the thread that works on a record (open, outerCheck), just
  // before the work, to fill its stored block after the first 8 bytes:
  // the calling thread then submits records with their block header
  // alone, and the reading of the input is shared by the workers.
  using Fill = std::function<void(PipelineRecord&)>;
  // Set before the first submit().
  void fillLate(Fill fill) { fill_ = std::move(fill); }
  // Records submitted and not yet delivered.
  std::int64_t inFlight() const { return filled() - delivered_; }
  int result() const { return result_; }
  // The bytes a record's block holds.
  int capacity() const { return blockLength_; }

  // Beyond this many threads the keyless test of a stream stops getting
  // faster on the machines measured: it waits on the reading thread, whose
  // copying of the input is its one serial part (on 12 CPUs 4 workers took
  // 0.70 x the time of 6 and the same as 5).  The keyless test of a file has
  // no such part: its workers read their own records (fillLate()), and its
  // threads follow the cores.  The keyed runs have no cap either: their one
  // serial part is the keystream, on a thread of its own, and the workers
  // that seal or check beside it hand records over without a lock and wake
  // each other, so more of them cost the keystream thread nothing.  On two
  // threads a keyed run keeps the cipher on one and both hashes on the
  // other, and the keyless test hashes on both (one worker).
  static constexpr int kKeylessThreads = 5;
  // The threads the keyless test of a stream (and the library's, which
  // copies the container into the records on the calling thread) takes by
  // default on `cpus` CPUs, up to that cap.  On two CPUs a third thread:
  // two workers hash the records two at a time while the reading thread
  // mostly sleeps, where one worker beside it hashes one at a time; that
  // took 0.69 x the time of two threads from a pipe and 0.59 x in the
  // library (pairs of runs).
  static int keylessThreadsFor(int cpus) { return cpus == 2 ? 3 : std::min(cpus, kKeylessThreads); }
  // The threads a keyed run (and recovery, whose walk takes keystream the
  // same way) takes by default on `cpus` CPUs: all of them up to three, and
  // from four on one fewer, which leaves a CPU to the keystream thread, the
  // one that threads:N does not count.  With all of them, a thread more
  // than the CPUs, the keystream thread shared its CPU now and then, and
  // the runs on four CPUs took 1.09 x the time of three threads (measured
  // in pairs).
  static int keyedThreadsFor(int cpus) { return cpus <= 3 ? cpus : cpus - 1; }

  // How many records may be in flight, and the keystream ring's size.
  static int slotsFor(int workers);
  static constexpr int kRingBytes = KeystreamRing::kRingBytes;

 private:
  // One thread's wait for a state that other threads move with atomics:
  // it counts itself in before it looks at the state once more and sleeps,
  // and the thread that moved the state takes the lock and wakes it only
  // when someone is counted in, so the hand-over of a record or a piece
  // costs no lock and no system call while nobody waits.
  struct Waiter {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<int> waiting{0};
  };

  RecordPipeline(RecordWork work, VSymmetricCipher* cipher, int workers, Deliver deliver,
                 RecordDigests digests);
  bool launch(int workers);
  void stop();
  std::size_t slotOf(std::int64_t sequence) const {
    return static_cast<std::size_t>(sequence % slots_);
  }
  // Whether record `sequence` waits for no one: submitted, and its keystream
  // all there.
  bool ready(std::int64_t sequence) const;
  // Whether the calling thread takes the outer hash of record `sequence`
  // when it shares the work.
  bool outerHashHere(std::int64_t sequence) const;
  // Whether the calling thread hashes record `sequence` together with the
  // one after it.
  bool opensPair(std::int64_t sequence) const;
  // Records submitted: those handed to the workers and the one held back.
  std::int64_t filled() const { return submitted_.load() + (holding_ ? 1 : 0); }
  // Hands record `sequence`, the next one, to the workers.
  void publish(std::int64_t sequence);
  void releaseHeld();
  void awaitWorkedOn(std::int64_t last);
  bool hashBeforeTheWorker(std::int64_t sequence, PipelineRecord& record);
  void hashPairBeforeTheWorker(PipelineRecord& first, PipelineRecord& second);
  bool laterHashesDue(std::int64_t later[2]);
  void takeLaterHashes(std::int64_t sequence);
  // Whether every record from the oldest in flight to `last` was worked on.
  bool doneThrough(std::int64_t last) const;
  template <class Ready>
  void sleepUntil(Waiter& waiter, Ready ready);
  void wake(Waiter& waiter);
  // Works on record `sequence`, which is ready and this thread's, and tells
  // the calling thread if it waits for it.
  void workOn(std::int64_t sequence);
  // The keystream thread's help while the ring is full: the next record, if
  // it is ready and no worker took it yet.
  bool takeReadyRecord();
  // A worker's: works on the ready record after `sequence` together with
  // it, if no one claimed it yet; false when it could not.
  bool takeNextWith(std::int64_t sequence);
  // Checks records `sequence` and `sequence + 1`, both this thread's, in one
  // pass, and marks them worked on.
  void checkPair(std::int64_t sequence);
  // Without workers: checks record `sequence`, just submitted, together with
  // the one held back before it, if there is one.
  void pairHere(std::int64_t sequence);
  // A keyless test's worker: waits a little for its record awake.
  void spinUntilReady(std::int64_t sequence) const;
  // Wakes the workers whose records' keystream is now all there.
  void wakeKeystreamWaiters();
  // A worker's wait for the keystream of record `sequence`, submitted:
  // polled by one worker at a time (the lookout), slept by the others.
  void awaitKeystream(std::int64_t sequence, KeystreamWatch& watch);
  void workerLoop();
  void keystreamLoop();
  // Waits for the oldest record in flight and delivers it; false when a
  // delivery failed now or before.
  bool deliverOldest();
  void work(PipelineRecord& record, const std::uint8_t* keystream);
  void workHere(PipelineRecord& record);
  void feedDigests(const PipelineRecord& record, bool onWorker);
  // The inner hash of a record the worker deciphered, on the calling thread.
  static void finishOpening(PipelineRecord& record);
  static void markLast(PipelineRecord& record);

  const RecordWork work_;
  VSymmetricCipher* const cipher_;  // null for outerCheck
  const Deliver deliver_;
  Fill fill_;
  const RecordDigests digests_;
  const int slots_;
  const int blockLength_;
  // No workers: each record is finished on the calling thread as it is
  // submitted.
  const bool workHere_;
  // The one worker runs the cipher and the calling thread the hashes.
  const bool cipherOnWorker_;
  // With one worker the calling thread takes some of the outer hashes.
  const bool shareOuterHashes_;
  // The keyless test with two workers or more: a worker takes two records
  // at once where it can.
  const bool pairsRecords_;
  // The keyless test without workers: records are checked two at a time,
  // the first held back until the second is submitted.
  const bool pairsHere_;
  std::unique_ptr<std::uint8_t[]> blocks_;    // slots_ record buffers
  std::vector<PipelineRecord> records_;       // slot k uses block k
  std::unique_ptr<KeystreamRing> ring_;       // with two workers or more
  std::vector<std::unique_ptr<BackgroundThread>> threads_;

  // Records by sequence number: record s lives in slot s % slots_, and
  // delivered_ <= submitted_.  Workers claim the sequence numbers in turn
  // (claimed_), each before its record is submitted, and wait for that one.
  // Only the calling thread moves delivered_ and submitted_; it writes a
  // record before submitted_ passes it, and a worker before finished_ does.
  std::atomic<std::int64_t> delivered_{0};
  std::atomic<std::int64_t> submitted_{0};
  std::atomic<std::int64_t> claimed_{0};
  // Per slot: 1 + the sequence number of the last record worked on there.
  std::unique_ptr<std::atomic<std::int64_t>[]> finished_;
  // Per slot: where the keystream of the record submitted there ends.
  std::unique_ptr<std::atomic<std::int64_t>[]> keystreamEnds_;
  std::int64_t nextPosition_ = 0;        // keystream position of the next record submitted
  // With the cipher on the one worker: the record submitted last waits here
  // for the next one, whose hash of the earlier stage is taken with its own,
  // before the worker gets either.
  bool holding_ = false;
  // ... and the records before this one owe this thread no hash of the
  // later stage.
  std::int64_t laterHashesFrom_ = 0;
  std::atomic<std::int64_t> awaited_{-1};  // the calling thread waits until this record is done
  std::atomic<bool> stopping_{false};
  int result_ = 0;
  std::atomic<int> working_{0};  // threads at work on a record
  // Workers polling for keystream: at most one stays on the lookout, and
  // while one does, the keystream thread leaves the waking to it.
  std::atomic<int> lookouts_{0};
  // The next record whose worker may have to be woken when its keystream is
  // there; under wakeMutex_.
  std::mutex wakeMutex_;
  std::int64_t wakeCursor_ = 0;

  std::unique_ptr<Waiter[]> slotWaits_;  // per slot: its record's worker
  Waiter callerWait_;                    // the records awaited were worked on
  Waiter ringWait_;                      // keystream was released
};

}  // namespace vexlor

#endif  // VEXLOR_STREAM_RECORD_PIPELINE_H_
