#include "stream/record_pipeline.h"

#include <algorithm>

#include "crypto/dual_digest.h"
#include "crypto/secure_zero.h"
#include "format/layout.h"
#include "platform/background_thread.h"
#include "stream/keystream_ring.h"

namespace vexlor {
namespace {

static_assert(encipheredLength(kMaxBlockDataLength) <= KeystreamRing::kMirror,
              "a record's keystream is contiguous in the ring");
// With one worker the calling thread takes the outer hash of some records
// itself: those whose sequence number modulo `cycle` has its bit set in
// `here`.  Measured on two CPUs (21 to 25 pairs each):
// - keyed runs, one in three (the worker still runs the cipher over it):
//   -e 0.95, -d 0.92, -T 0.94 x the worker taking all of them; one in two
//   overloads the calling thread, which also reads and takes the inner hash;
// - the keyless test, two in five: 0.86 x the time of two workers beside a
//   reading thread, where one in two and one in three gave no gain.
struct OuterHashShare {
  std::int64_t cycle;
  unsigned here;
};
// - the keyless test with the records read by the thread that hashes them
//   (a filler), one in two: the worker then reads as much as this thread.
constexpr OuterHashShare kKeyedShare = {3, 0b010};
constexpr OuterHashShare kKeylessShare = {5, 0b01010};
constexpr OuterHashShare kFilledLateShare = {2, 0b01};

// A digest record holds several chunks with a worker, so that a hand-over
// costs little beside the hashing of its bytes, and a few of them let the
// reading run a little ahead.
constexpr int kDigestChunksPerRecord = 8;
constexpr int kDigestSlots = 4;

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

int slotsOf(RecordWork work, int workers) {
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
      blocks_(new std::uint8_t[static_cast<std::size_t>(slots_) * static_cast<std::size_t>(blockLength_)]),
      records_(static_cast<std::size_t>(slots_)),
      done_(static_cast<std::size_t>(slots_), 0) {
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
  secureZero(blocks_.get(), static_cast<std::size_t>(slots_) * static_cast<std::size_t>(blockLength_));
}

void RecordPipeline::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  ringSpace_.notify_all();
  recordDone_.notify_all();
  for (const auto& thread : threads_) thread->join();
  threads_.clear();
}

PipelineRecord* RecordPipeline::next() {
  while (result_ == 0 && submitted_ - delivered_ >= slots_) {
    if (!deliverOldest()) break;
  }
  if (result_ != 0) return nullptr;
  PipelineRecord& record = records_[static_cast<std::size_t>(submitted_ % slots_)];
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
  if (workHere_) {
    workHere(*record);
    done_[static_cast<std::size_t>(submitted_ % slots_)] = 1;
    ++submitted_;
    return;
  }
  record->outerHashHere = shareOuterHashes_ && outerHashHere(submitted_);
  if (cipherOnWorker_ && work_ == RecordWork::seal) {
    storeInnerHash(record->block, record->n, record->length);
  }
  if (record->outerHashHere && work_ != RecordWork::seal) {
    if (fill_) fill_(*record);
    // Still in this core's cache from the reading.
    record->check = checkOuterHash(record->block, record->length);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t slot = static_cast<std::size_t>(submitted_ % slots_);
    record->position = nextPosition_;
    nextPosition_ += keystreamLength(work_, *record);
    done_[slot] = 0;
    ++submitted_;
  }
  workReady_.notify_one();
  if (ring_) ringSpace_.notify_one();  // the keystream thread may take it too
  // The worker only reads the record too, and its slot is not filled again
  // before it is delivered here.
  if (work_ == RecordWork::digest) feedDigests(*record, false);
}

int RecordPipeline::finish() {
  while (result_ == 0 && delivered_ < submitted_) {
    if (!deliverOldest()) break;
  }
  return result_;
}

bool RecordPipeline::deliverNext() { return delivered_ < submitted_ && deliverOldest(); }

bool RecordPipeline::deliverOldest() {
  if (result_ != 0) return false;
  const std::size_t slot = static_cast<std::size_t>(delivered_ % slots_);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (done_[slot] == 0) {
      // Waking this thread costs the worker a system call; without a
      // keystream thread (one worker, which is always behind, or the
      // keyless runs) wait for half the records in flight at once rather
      // than for each.  With a keystream thread, each record is delivered
      // as soon as it is done: its keystream is released then, and a full
      // ring would take the keystream thread off the keystream.
      const int batch = ring_ ? 1 : (slots_ + 1) / 2;
      awaited_ = std::min(submitted_, delivered_ + batch) - 1;
      recordDone_.wait(lock, [&] { return doneThrough(awaited_); });
      awaited_ = -1;
    }
  }
  if (records_[slot].outerHashHere && work_ == RecordWork::seal) {
    storeOuterHash(records_[slot].block, records_[slot].length);
  }
  if (cipherOnWorker_ && work_ == RecordWork::open) finishOpening(records_[slot]);
  const int r = deliver_(records_[slot]);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++delivered_;
    if (ring_) {
      ring_->release(delivered_ < submitted_ ? records_[static_cast<std::size_t>(delivered_ % slots_)].position
                                             : nextPosition_);
    }
  }
  ringSpace_.notify_one();
  if (r == 0) return true;
  result_ = r;
  // Nothing after this record is delivered: the workers need not go on.
  stop();
  return false;
}

// Whether the next record waits for no one: submitted, and its keystream
// all there.  Records are taken in order and only when ready, so a thread
// never holds a record while it waits, and one wake-up is enough for each
// record that becomes ready.
bool RecordPipeline::nextReady() const {
  if (started_ >= submitted_) return false;
  if (!ring_) return true;
  const PipelineRecord& r = records_[static_cast<std::size_t>(started_ % slots_)];
  return ring_->holds(r.position, keystreamLength(work_, r));
}

// Takes the next record, which must be ready, and works on it, with the lock
// held on entry and on return.
void RecordPipeline::workOnNext(std::unique_lock<std::mutex>& lock) {
  const std::size_t slot = static_cast<std::size_t>(started_ % slots_);
  ++started_;
  PipelineRecord& record = records_[slot];
  const std::uint8_t* keystream = ring_ ? ring_->at(record.position) : nullptr;
  if (nextReady()) workReady_.notify_one();  // the next one for another thread
  lock.unlock();
  work(record, keystream);
  lock.lock();
  done_[slot] = 1;
  if (awaited_ >= 0 && doneThrough(awaited_)) recordDone_.notify_one();
}

bool RecordPipeline::outerHashHere(std::int64_t sequence) const {
  const OuterHashShare& share = cipher_ != nullptr ? kKeyedShare : fill_ ? kFilledLateShare : kKeylessShare;
  return ((share.here >> (sequence % share.cycle)) & 1) != 0;
}

bool RecordPipeline::doneThrough(std::int64_t last) const {
  for (std::int64_t s = delivered_; s <= last; ++s) {
    if (done_[static_cast<std::size_t>(s % slots_)] == 0) return false;
  }
  return true;
}

void RecordPipeline::workerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    workReady_.wait(lock, [&] { return stopping_ || nextReady(); });
    if (stopping_) return;
    workOnNext(lock);
  }
}

// While the ring is full this thread works on records too: on few cores the
// keystream alone would leave its core idle while the others are short of
// one.
void RecordPipeline::keystreamLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ringSpace_.wait(lock, [&] { return stopping_ || ring_->roomForAPiece() || nextReady(); });
    if (stopping_) return;
    if (!ring_->roomForAPiece()) {
      workOnNext(lock);
      continue;
    }
    ring_->makePiece(lock);
    if (nextReady()) workReady_.notify_one();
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
