#include "stream/record_pipeline.h"

#include <algorithm>
#include <chrono>

#include "crypto/dual_digest.h"
#include "crypto/secure_zero.h"
#include "format/layout.h"
#include "platform/background_thread.h"
#include "platform/cpu_relax.h"
#include "stream/keystream_ring.h"

namespace vexlor {
namespace {

static_assert(encipheredLength(kMaxBlockDataLength) <= KeystreamRing::kMirror,
              "a record's keystream is contiguous in the ring");
// With one worker the calling thread takes the outer hash of some records
// itself: those whose sequence number modulo `cycle` has its bit set in
// `here`; a record whose bit is set in `pairs` is hashed together with the
// one after it.  Measured on two CPUs:
// - keyed runs, all of them, in pairs: the worker runs the bare cipher, and
//   the calling thread takes the four hashes of two pairs at once (two
//   records it is about to submit, two the worker has finished), in not
//   much more than the time of one MD5.  Against the worker running RC4
//   with MD5 and this thread taking one outer hash in three alone (15
//   pairs of runs): -e 0.83, -d 0.84, -T 0.91 x; against two in three in
//   pairs without the four-chain pass (11 pairs): -e 0.90, -d 0.96 x;
//   leaving one record in five to the worker's RC4 and MD5 gained nothing
//   (-e 0.99, -d 1.04, -T 1.08 x none);
// - the keyless test, two in five: 0.86 x the time of two workers beside a
//   reading thread, where one in two and one in three gave no gain.
struct OuterHashShare {
  std::int64_t cycle;
  unsigned here;
  unsigned pairs;
};
// - the keyless test with the records read by the thread that hashes them
//   (a filler), one in two: the worker then reads as much as this thread.
constexpr OuterHashShare kKeyedShare = {2, 0b11, 0b01};
constexpr OuterHashShare kKeylessShare = {5, 0b01010, 0};
constexpr OuterHashShare kFilledLateShare = {2, 0b01, 0};

// A pair's first record is held back until the second comes, which must
// then be hashed here too.
constexpr bool pairsAreWhole(const OuterHashShare& share) {
  for (int k = 0; k < share.cycle; ++k) {
    if (((share.pairs >> k) & 1) == 0) continue;
    if (k + 1 >= share.cycle || ((share.here >> k) & 1) == 0 || ((share.here >> (k + 1)) & 1) == 0) return false;
    if (((share.pairs >> (k + 1)) & 1) != 0) return false;
  }
  return true;
}
static_assert(pairsAreWhole(kKeyedShare) && pairsAreWhole(kKeylessShare) && pairsAreWhole(kFilledLateShare));

// A digest record holds several chunks with a worker, so that a hand-over
// costs little beside the hashing of its bytes, and a few of them let the
// reading run a little ahead.
constexpr int kDigestChunksPerRecord = 8;
constexpr int kDigestSlots = 4;

// The keyless test with two workers or more: a record costs its worker tens
// of microseconds and the reading thread a few, and waking a worker that
// ran out of records costs the waker a system call and more time than the
// reading.  With many records in flight the reading thread, which waits for
// half of them at once, is back long before the workers run out, so they
// seldom sleep and it seldom wakes one.  On 8 CPUs (pairs of runs) 22
// records took 1.47 x the time of 48 and 32 took 1.07 x; 56, 64, 128 and
// 256 were no faster than 48.  48 (1.5 MiB) also keeps the memory of a
// large input close to that of a 1 MiB one, whose records fill 35 of them.
constexpr int kKeylessSlots = 48;

// How long a keyless test's worker waits awake for its record before it
// sleeps: the reading thread hands over a record every few microseconds,
// and waking a sleeping worker costs it more than that.  On 8 CPUs 100 us
// took 0.80 x the time of sleeping at once (two runs of pairs) and 20 us
// no less; on 2 CPUs, three threads, it made no difference.
constexpr std::chrono::microseconds kKeylessSpin{100};
constexpr int kPausesBetweenClockReads = 32;

int keystreamLength(RecordWork work, const PipelineRecord& record) {
  switch (work) {
    case RecordWork::seal:
      return record.length - 8;
    case RecordWork::open:
      return record.length;
    case RecordWork::outerCheck:
    case RecordWork::digest:
      break;
  }
  return 0;
}

bool isKeyed(RecordWork work) { return work == RecordWork::seal || work == RecordWork::open; }

// The keyless test without workers holds one record back until the next
// is read, and hashes the two side by side (checkOuterHashes): one core's
// MD5 chain leaves most of its integer units idle, so two chains take about
// the time of one.
constexpr int kPairedSlots = 2;

int slotsOf(RecordWork work, int workers) {
  if (work == RecordWork::outerCheck && workers >= 2) return kKeylessSlots;
  if (work == RecordWork::outerCheck && workers == 0) return kPairedSlots;
  if (work != RecordWork::digest) return RecordPipeline::slotsFor(workers);
  return workers == 0 ? 1 : kDigestSlots;
}

int blockLengthOf(RecordWork work, int workers) {
  if (work != RecordWork::digest) return kRecordBufferLength;
  return (workers == 0 ? 1 : kDigestChunksPerRecord) * kChunkLength;
}

// Every signal that a thread does not raise itself by faulting.

}  // namespace

int RecordPipeline::slotsFor(int workers) {
  // Without workers each record is finished when it is submitted.
  if (workers == 0) return 1;
  // Two per worker keeps every worker busy while the calling thread reads
  // and writes; the ring must hold the keystream of all of them.
  const int fit = (kRingBytes - KeystreamRing::kPiece) / KeystreamRing::kMirror;
  return std::min(2 * workers + 8, fit);
}

RecordPipeline::RecordPipeline(RecordWork work, VSymmetricCipher* cipher, int workers, Deliver deliver,
                               RecordDigests digests)
    : work_(work),
      cipher_(isKeyed(work) ? cipher : nullptr),
      deliver_(std::move(deliver)),
      digests_(digests),
      slots_(slotsOf(work, workers)),
      blockLength_(blockLengthOf(work, workers)),
      workHere_(workers == 0),
      cipherOnWorker_(cipher_ != nullptr && workers == 1),
      shareOuterHashes_(workers == 1 && work != RecordWork::digest),
      pairsRecords_(work == RecordWork::outerCheck && workers >= 2),
      pairsHere_(work == RecordWork::outerCheck && workers == 0),
      blocks_(new std::uint8_t[static_cast<std::size_t>(slots_) * static_cast<std::size_t>(blockLength_)]),
      records_(static_cast<std::size_t>(slots_)),
      finished_(new std::atomic<std::int64_t>[static_cast<std::size_t>(slots_)]()),
      keystreamEnds_(new std::atomic<std::int64_t>[static_cast<std::size_t>(slots_)]()),
      slotWaits_(new Waiter[static_cast<std::size_t>(slots_)]) {
  for (int k = 0; k < slots_; ++k) {
    records_[static_cast<std::size_t>(k)].block =
        blocks_.get() + static_cast<std::size_t>(k) * static_cast<std::size_t>(blockLength_);
  }
  if (cipher_ != nullptr && workers >= 2) ring_ = std::make_unique<KeystreamRing>(*cipher_);
}

std::unique_ptr<RecordPipeline> RecordPipeline::start(RecordWork work, VSymmetricCipher* cipher,
                                                      int workers, Deliver deliver,
                                                      RecordDigests digests) {
  if (workers < 0 || (isKeyed(work) && cipher == nullptr)) return nullptr;
  if (work == RecordWork::digest) workers = std::min(workers, 1);  // the digests' order is the records'
  std::unique_ptr<RecordPipeline> pipeline(
      new RecordPipeline(work, cipher, workers, std::move(deliver), digests));
  if (!pipeline->launch(workers)) return nullptr;
  return pipeline;
}

bool RecordPipeline::launch(int workers) {
  // Every thread starts with the signals blocked, so that the handlers keep
  // running on the calling thread; the keystream thread comes last, so that
  // a failure leaves the cipher where it stood.
  bool started = true;
  for (int k = 0; k < workers + (ring_ ? 1 : 0) && started; ++k) {
    auto thread = std::make_unique<BackgroundThread>();
    if (k < workers) {
      started = thread->start([this] { workerLoop(); });
    } else {
      started = thread->start([this] { keystreamLoop(); });
    }
    if (started) threads_.push_back(std::move(thread));
  }
  if (!started) stop();
  return started;
}

RecordPipeline::~RecordPipeline() {
  stop();
  // Only the slots records were filled in ever held any: the others' pages
  // were never touched, and wiping them would only bring them in.
  const std::int64_t used = std::min<std::int64_t>(filled() + 1, slots_);
  secureZero(blocks_.get(), static_cast<std::size_t>(used) * static_cast<std::size_t>(blockLength_));
}

void RecordPipeline::stop() {
  stopping_.store(true);
  auto wakeAll = [](Waiter& waiter) {
    { std::lock_guard<std::mutex> lock(waiter.mutex); }
    waiter.changed.notify_all();
  };
  for (int k = 0; k < slots_; ++k) wakeAll(slotWaits_[static_cast<std::size_t>(k)]);
  wakeAll(callerWait_);
  wakeAll(ringWait_);
  for (const auto& thread : threads_) thread->join();
  threads_.clear();
}

// The waiter counts itself in and looks again under its lock; the thread
// that moves the state stores it first and looks at the count after, both
// sequentially consistent, so one of the two always sees the other.
template <class Ready>
void RecordPipeline::sleepUntil(Waiter& waiter, Ready ready) {
  if (stopping_.load() || ready()) return;
  std::unique_lock<std::mutex> lock(waiter.mutex);
  waiter.waiting.fetch_add(1);
  waiter.changed.wait(lock, [&] { return stopping_.load() || ready(); });
  waiter.waiting.fetch_sub(1);
}

void RecordPipeline::wake(Waiter& waiter) {
  if (waiter.waiting.load() == 0) return;
  { std::lock_guard<std::mutex> lock(waiter.mutex); }
  waiter.changed.notify_all();
}

PipelineRecord* RecordPipeline::next() {
  while (result_ == 0 && filled() - delivered_.load() >= slots_) {
    if (!deliverOldest()) break;
  }
  if (result_ != 0) return nullptr;
  PipelineRecord& record = records_[slotOf(filled())];
  record.n = 0;
  record.length = 0;
  record.gap = 0;
  record.last = false;
  record.stored = 0;
  record.check = BlockCheck::ok;
  record.at = 0;
  record.cut = false;
  return &record;
}

void RecordPipeline::submit(PipelineRecord* record) {
  const std::int64_t sequence = filled();
  const std::size_t slot = slotOf(sequence);
  if (pairsHere_) {
    submitted_.store(sequence + 1);
    pairHere(sequence);
    return;
  }
  if (workHere_) {
    workHere(*record);
    finished_[slot].store(sequence + 1);
    submitted_.store(sequence + 1);
    return;
  }
  record->outerHashHere = shareOuterHashes_ && outerHashHere(sequence);
  if (cipherOnWorker_) {
    if (!hashBeforeTheWorker(sequence, *record)) return;
  } else if (record->outerHashHere && work_ != RecordWork::seal) {
    if (fill_) fill_(*record);
    // Still in this core's cache from the reading.
    record->check = checkOuterHash(record->block, record->length);
  }
  publish(sequence);
  // The worker only reads the record too, and its slot is not filled again
  // before it is delivered here.
  if (work_ == RecordWork::digest) feedDigests(*record, false);
}

void RecordPipeline::publish(std::int64_t sequence) {
  PipelineRecord& record = records_[slotOf(sequence)];
  record.position = nextPosition_;
  nextPosition_ += keystreamLength(work_, record);
  keystreamEnds_[slotOf(sequence)].store(nextPosition_);
  submitted_.store(sequence + 1);
  wake(slotWaits_[slotOf(sequence)]);
}

// With the cipher on the one worker this thread takes the hash of the
// earlier stage before the worker gets the record (sealing: the inner hash;
// opening: the outer one, where the share gives it to this thread): two
// records at once where the share pairs them, and with them, where the
// worker has finished two, the hashes of the later stage that this thread
// owes (sealing: the outer hashes it takes; opening: every inner hash).
// False while the record waits for the second of its pair.
bool RecordPipeline::hashBeforeTheWorker(std::int64_t sequence, PipelineRecord& record) {
  if (opensPair(sequence)) {
    holding_ = true;
    return false;
  }
  if (holding_) {
    hashPairBeforeTheWorker(records_[slotOf(sequence - 1)], record);
    holding_ = false;
    publish(sequence - 1);
  } else if (work_ == RecordWork::seal) {
    storeInnerHash(record.block, record.n, record.length);
  } else if (record.outerHashHere) {
    record.check = checkOuterHash(record.block, record.length);
  }
  return true;
}

void RecordPipeline::hashPairBeforeTheWorker(PipelineRecord& first, PipelineRecord& second) {
  const HashedBlock now[2] = {{first.block, first.n, first.length}, {second.block, second.n, second.length}};
  std::int64_t later[2];
  if (!laterHashesDue(later)) {
    if (work_ == RecordWork::seal) {
      storeInnerHash(first.block, first.n, first.length);
      storeInnerHash(second.block, second.n, second.length);
    } else {
      checkOuterHashes(first.block, first.length, &first.check, second.block, second.length, &second.check);
    }
    return;
  }
  PipelineRecord* done[2] = {&records_[slotOf(later[0])], &records_[slotOf(later[1])]};
  const HashedBlock finished[2] = {{done[0]->block, done[0]->n, done[0]->length},
                                   {done[1]->block, done[1]->n, done[1]->length}};
  if (work_ == RecordWork::seal) {
    storeInnerAndOuterHashes(now, finished);
    return;
  }
  BlockCheck outer[2], inner[2];
  checkOuterAndInnerHashes(now, outer, finished, inner);
  first.check = outer[0];
  second.check = outer[1];
  for (int k = 0; k < 2; ++k) {
    if (done[k]->check == BlockCheck::ok) done[k]->check = inner[k];
    markLast(*done[k]);
  }
}

// The two oldest records submitted whose later hash this thread owes, when
// the worker has finished both; the records between them owe none.
bool RecordPipeline::laterHashesDue(std::int64_t later[2]) {
  const std::int64_t submitted = submitted_.load();
  int found = 0;
  for (std::int64_t s = laterHashesFrom_; s < submitted && found < 2; ++s) {
    if (work_ == RecordWork::seal && !records_[slotOf(s)].outerHashHere) continue;
    if (finished_[slotOf(s)].load() <= s) return false;
    later[found++] = s;
  }
  if (found < 2) return false;
  laterHashesFrom_ = later[1] + 1;
  return true;
}

// Delivering record `sequence`: its later hash, if this thread owes it and
// did not take it yet; sealing, with the next record's where the two make a
// pair.
void RecordPipeline::takeLaterHashes(std::int64_t sequence) {
  if (sequence < laterHashesFrom_) return;
  laterHashesFrom_ = sequence + 1;
  PipelineRecord& record = records_[slotOf(sequence)];
  if (work_ == RecordWork::open) {
    finishOpening(record);
    return;
  }
  if (!record.outerHashHere) return;
  if (opensPair(sequence) && sequence + 1 < submitted_.load()) {
    awaitWorkedOn(sequence + 1);
    PipelineRecord& second = records_[slotOf(sequence + 1)];
    storeOuterHashes(record.block, record.length, second.block, second.length);
    laterHashesFrom_ = sequence + 2;
    return;
  }
  storeOuterHash(record.block, record.length);
}

// A record held for a pair that no second record joins goes on alone.
void RecordPipeline::releaseHeld() {
  if (!holding_) return;
  PipelineRecord& record = records_[slotOf(submitted_.load())];
  if (work_ == RecordWork::seal) {
    storeInnerHash(record.block, record.n, record.length);
  } else {
    record.check = checkOuterHash(record.block, record.length);
  }
  holding_ = false;
  publish(submitted_.load());
}

int RecordPipeline::finish() {
  releaseHeld();
  while (result_ == 0 && delivered_.load() < submitted_.load()) {
    if (!deliverOldest()) break;
  }
  return result_;
}

bool RecordPipeline::deliverNext() {
  if (delivered_.load() == submitted_.load()) releaseHeld();
  return delivered_.load() < submitted_.load() && deliverOldest();
}

bool RecordPipeline::deliverOldest() {
  if (result_ != 0) return false;
  const std::int64_t sequence = delivered_.load();
  const std::size_t slot = slotOf(sequence);
  if (pairsHere_ && finished_[slot].load() <= sequence) {
    // Held back for a partner that did not come: the input ended or failed.
    workHere(records_[slot]);
    finished_[slot].store(sequence + 1);
  }
  if (finished_[slot].load() <= sequence) {
    // Waking this thread costs the worker a system call; without a
    // keystream thread (one worker, which is always behind, or the keyless
    // runs) wait for half the records in flight at once rather than for
    // each.  With a keystream thread, each record is delivered as soon as it
    // is done: its keystream is released then, and a full ring would take
    // the keystream thread off the keystream.
    const int batch = ring_ ? 1 : (slots_ + 1) / 2;
    awaitWorkedOn(std::min(submitted_.load(), sequence + batch) - 1);
  }
  PipelineRecord& record = records_[slot];
  if (cipherOnWorker_) takeLaterHashes(sequence);
  const int r = deliver_(record);
  delivered_.store(sequence + 1);
  if (ring_) {
    ring_->release(sequence + 1 < submitted_.load() ? records_[slotOf(sequence + 1)].position : nextPosition_);
    wake(ringWait_);
  }
  if (r == 0) return true;
  result_ = r;
  // Nothing after this record is delivered: the workers need not go on.
  stop();
  return false;
}

void RecordPipeline::awaitWorkedOn(std::int64_t last) {
  awaited_.store(last);
  sleepUntil(callerWait_, [&] { return doneThrough(last); });
  awaited_.store(-1);
}

bool RecordPipeline::ready(std::int64_t sequence) const {
  if (submitted_.load() <= sequence) return false;
  return !ring_ || ring_->produced() >= keystreamEnds_[slotOf(sequence)].load();
}

void RecordPipeline::workOn(std::int64_t sequence) {
  PipelineRecord& record = records_[slotOf(sequence)];
  working_.fetch_add(1);
  work(record, ring_ ? ring_->at(record.position) : nullptr);
  finished_[slotOf(sequence)].store(sequence + 1);
  working_.fetch_sub(1);
  if (ring_) wakeKeystreamWaiters();
  if (callerWait_.waiting.load() == 0) return;
  const std::int64_t awaited = awaited_.load();
  if (awaited >= 0 && doneThrough(awaited)) wake(callerWait_);
}

namespace {

const OuterHashShare& shareOf(bool keyed, bool filledLate) {
  return keyed ? kKeyedShare : filledLate ? kFilledLateShare : kKeylessShare;
}

}  // namespace

bool RecordPipeline::outerHashHere(std::int64_t sequence) const {
  const OuterHashShare& share = shareOf(cipher_ != nullptr, static_cast<bool>(fill_));
  return ((share.here >> (sequence % share.cycle)) & 1) != 0;
}

bool RecordPipeline::opensPair(std::int64_t sequence) const {
  const OuterHashShare& share = shareOf(cipher_ != nullptr, static_cast<bool>(fill_));
  return ((share.pairs >> (sequence % share.cycle)) & 1) != 0;
}

bool RecordPipeline::doneThrough(std::int64_t last) const {
  for (std::int64_t s = delivered_.load(); s <= last; ++s) {
    if (finished_[slotOf(s)].load() <= s) return false;
  }
  return true;
}

// A worker holds one claimed record at a time, and records are claimed in
// order, so the record the calling thread waits for is always held by a
// worker that is at work on it or waits only for its input or keystream.
void RecordPipeline::workerLoop() {
  KeystreamWatch watch;
  for (;;) {
    const std::int64_t sequence = claimed_.fetch_add(1);
    Waiter& waiter = slotWaits_[slotOf(sequence)];
    if (ring_) {
      sleepUntil(waiter, [&] { return submitted_.load() > sequence; });
      if (!stopping_.load()) awaitKeystream(sequence, watch);
    }
    if (pairsRecords_) spinUntilReady(sequence);
    sleepUntil(waiter, [&] { return ready(sequence); });
    if (stopping_.load()) return;
    if (pairsRecords_ && takeNextWith(sequence)) continue;
    workOn(sequence);
  }
}

// On a virtual machine above all, waking a thread costs the waker a system
// call and often an interrupt to another CPU: the keystream thread, waking
// the workers after its pieces, took a fifth longer per piece than the
// keystream alone (measured).  So one worker polls for the keystream
// instead and wakes the others when it has come; while it does, the
// keystream thread wakes no one.  The lookout counts itself out before it
// wakes the others, and the keystream thread publishes a piece before it
// looks at the count, so a piece is always seen by one of them.
void RecordPipeline::awaitKeystream(std::int64_t sequence, KeystreamWatch& watch) {
  if (ready(sequence) || watch.sleepsThisTime()) return;
  if (lookouts_.fetch_add(1) != 0) {
    lookouts_.fetch_sub(1);
    return;  // another worker looks out
  }
  watch.watch(*ring_, [&] { return stopping_.load() || ready(sequence); });
  lookouts_.fetch_sub(1);
  wakeKeystreamWaiters();
}

void RecordPipeline::spinUntilReady(std::int64_t sequence) const {
  const auto until = std::chrono::steady_clock::now() + kKeylessSpin;
  while (!stopping_.load(std::memory_order_relaxed) && !ready(sequence)) {
    for (int k = 0; k < kPausesBetweenClockReads; ++k) cpuRelax();
    if (std::chrono::steady_clock::now() >= until) return;
  }
}

// The keyless test hashes two records at once in little more than the time
// of one (checkOuterHashes), so a worker whose record is ready takes the one
// after it too, if that is submitted and nobody claimed it yet; it never
// waits for the second, so no record waits for a worker that waits for it.
bool RecordPipeline::takeNextWith(std::int64_t sequence) {
  std::int64_t next = sequence + 1;
  if (!ready(next) || !claimed_.compare_exchange_strong(next, sequence + 2)) return false;
  checkPair(sequence);
  if (callerWait_.waiting.load() == 0) return true;
  const std::int64_t awaited = awaited_.load();
  if (awaited >= 0 && doneThrough(awaited)) wake(callerWait_);
  return true;
}

void RecordPipeline::checkPair(std::int64_t sequence) {
  PipelineRecord& first = records_[slotOf(sequence)];
  PipelineRecord& second = records_[slotOf(sequence + 1)];
  if (fill_) {
    fill_(first);
    fill_(second);
  }
  checkOuterHashes(first.block, first.length, &first.check, second.block, second.length, &second.check);
  finished_[slotOf(sequence)].store(sequence + 1);
  finished_[slotOf(sequence + 1)].store(sequence + 2);
}

// The records are paired as they come, (0, 1), (2, 3) and so on: the second
// of a pair is submitted while the first is still in flight, since next()
// delivers only when both slots are taken.  A record left without a partner
// is checked alone when its delivery comes.
void RecordPipeline::pairHere(std::int64_t sequence) {
  const bool heldBack = sequence > delivered_.load() && finished_[slotOf(sequence - 1)].load() < sequence;
  if (heldBack) checkPair(sequence - 1);
}

bool RecordPipeline::takeReadyRecord() {
  std::int64_t sequence = claimed_.load();
  if (!ready(sequence) || !claimed_.compare_exchange_strong(sequence, sequence + 1)) return false;
  workOn(sequence);
  return true;
}

// Called by a thread that has just finished a record, and by the keystream
// thread after a piece while no record is being worked on, so that waking
// the workers costs the keystream thread nothing while they keep each other
// going.  A thread that finishes a record counts itself out before it looks
// at the keystream, and the keystream thread publishes a piece before it
// looks at that count, so one of them always sees the new piece.
//
// A record whose slot shows it finished needs no waking, and its slot may
// already hold a later record: its keystream end is read before its
// finished mark, so an end read from a reused slot is never acted on.
void RecordPipeline::wakeKeystreamWaiters() {
  std::lock_guard<std::mutex> lock(wakeMutex_);
  const std::int64_t produced = ring_->produced();
  const std::int64_t submitted = submitted_.load();
  wakeCursor_ = std::max(wakeCursor_, delivered_.load());
  for (; wakeCursor_ < submitted; ++wakeCursor_) {
    const std::size_t slot = slotOf(wakeCursor_);
    const std::int64_t end = keystreamEnds_[slot].load();
    if (finished_[slot].load() > wakeCursor_) continue;
    if (end > produced) return;
    wake(slotWaits_[slot]);
  }
}

// While the ring is full this thread works on records too: on few cores the
// keystream alone would leave its core idle while the others are short of
// one.
void RecordPipeline::keystreamLoop() {
  while (!stopping_.load()) {
    if (!ring_->roomForAPiece() && !takeReadyRecord()) {
      sleepUntil(ringWait_, [&] { return ring_->roomForAPiece(); });
    }
    if (stopping_.load() || !ring_->roomForAPiece()) continue;
    ring_->makePiece();
    if (working_.load() == 0 && lookouts_.load() == 0) wakeKeystreamWaiters();
  }
}

// Without workers: the whole record in one pass over it, as the kernels fuse
// the hashes with the cipher.
void RecordPipeline::workHere(PipelineRecord& record) {
  if (fill_) fill_(record);
  switch (work_) {
    case RecordWork::seal:
      record.stored = sealDataBlock(*cipher_, record.block, record.n, record.length);
      return;
    case RecordWork::open:
      record.check = openDataBlock(*cipher_, record.block, record.n, record.length);
      markLast(record);
      return;
    case RecordWork::outerCheck:
      record.check = checkOuterHash(record.block, record.length);
      return;
    case RecordWork::digest:
      if (digests_.md5 != nullptr && digests_.sha1 != nullptr) {
        updateBoth(*digests_.md5, *digests_.sha1, record.block, record.n);
      } else {
        feedDigests(record, true);
      }
      return;
  }
}

// With a worker it takes the first digest wanted, the calling thread the
// SHA-1 of the two.
void RecordPipeline::feedDigests(const PipelineRecord& record, bool onWorker) {
  if (onWorker) {
    if (digests_.md5 != nullptr) {
      digests_.md5->update(record.block, record.n);
    } else if (digests_.sha1 != nullptr) {
      digests_.sha1->update(record.block, record.n);
    }
  } else if (digests_.md5 != nullptr && digests_.sha1 != nullptr) {
    digests_.sha1->update(record.block, record.n);
  }
}

void RecordPipeline::work(PipelineRecord& record, const std::uint8_t* keystream) {
  // A record the calling thread took the outer hash of was filled there.
  if (fill_ && !(record.outerHashHere && work_ != RecordWork::seal)) fill_(record);
  switch (work_) {
    case RecordWork::seal:
      if (record.outerHashHere) {
        cipher_->encrypt(record.block + 8, record.length - 8);
        record.stored = record.length + kDigestFieldLength;
        return;  // the outer hash follows on the calling thread
      }
      record.stored = cipherOnWorker_ ? encipherDataBlock(*cipher_, record.block, record.length)
                                      : sealDataBlockWith(keystream, record.block, record.n, record.length);
      return;
    case RecordWork::open:
      if (record.outerHashHere) {
        cipher_->decrypt(record.block + 8, record.length);
        return;  // the calling thread took the outer hash, the inner one follows there
      }
      if (cipherOnWorker_) {
        record.check = decipherDataBlock(*cipher_, record.block, record.length);
        return;  // the inner hash follows on the calling thread
      }
      record.check = openDataBlockWith(keystream, record.block, record.n, record.length);
      markLast(record);
      return;
    case RecordWork::outerCheck:
      if (!record.outerHashHere) record.check = checkOuterHash(record.block, record.length);
      return;
    case RecordWork::digest:
      feedDigests(record, true);
      return;
  }
}

void RecordPipeline::finishOpening(PipelineRecord& record) {
  if (record.check == BlockCheck::ok) record.check = checkInnerHash(record.block, record.n, record.length);
  markLast(record);
}

void RecordPipeline::markLast(PipelineRecord& record) {
  record.last = record.check == BlockCheck::ok && (record.block[record.length] & kEofFlag) != 0;
}

}  // namespace vexlor
