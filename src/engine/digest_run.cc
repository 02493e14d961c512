// The digest runs (-c, -cs, -C): the input, chunk by chunk as an encryption
// would read it, through the digests the report prints.
//
// On one CPU the chunks are hashed as they are read.  With a second CPU the
// main thread reads into a small ring of slots and a helper thread hashes
// them: for -C the helper takes MD5, the long serial chain, and the main
// thread does SHA-1 beside the reading; for -c and -cs the helper does the
// one digest and the main thread only reads.  The main thread alone reads,
// counts, prints and decides, so messages, progress and errors are those of
// the one-thread loop.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

#include "crypto/dual_digest.h"
#include "crypto/secure_zero.h"
#include "engine/run_state.h"
#include "engine/vexlor.h"
#include "platform/background_thread.h"
#include "platform/env.h"

namespace vexlor {
namespace {

// A slot holds several chunks, so that a hand-over costs little beside the
// hashing of its bytes; four slots let reading run a little ahead.
constexpr int kChunksPerSlot = 8;
constexpr int kSlotLength = kChunksPerSlot * kChunkLength;
constexpr int kSlots = 4;

void hashChunk(RunState& run, const std::uint8_t* data, int n, int hashKind) {
  // -cs prints only the SHA-1; feeding MD5 as well would triple its time.
  if (hashKind == hashSha1) {
    run.sha1.update(data, n);
  } else {
    updateBoth(run.md5, run.sha1, data, n);
  }
}

// The slots between the reading thread and the hashing one.  The reader
// fills slot filled % kSlots and hands it over; the hasher gives it back by
// counting it consumed.  Each slot's bytes belong to one side at a time.
class DigestRing {
 public:
  DigestRing() : bytes_(new (std::nothrow) std::uint8_t[std::size_t{kSlots} * kSlotLength]) {}
  ~DigestRing() {
    if (bytes_) secureZero(bytes_.get(), std::size_t{kSlots} * kSlotLength);
  }
  bool allocated() const { return bytes_ != nullptr; }

  // The next slot to fill, once the hasher has given it back.
  std::uint8_t* slotToFill() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return filled_ - consumed_ < kSlots; });
    return slot(filled_);
  }
  void handOver(int length) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lengths_[filled_ % kSlots] = length;
      ++filled_;
    }
    changed_.notify_all();
  }
  // No more slots come: the hasher ends once it has hashed those handed over
  // (finish) or at once (abandon).
  void close(bool abandon) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      abandoned_ = abandon;
    }
    changed_.notify_all();
  }

  // The hasher's loop: each slot handed over, in order, through `hash`.
  template <typename Hash>
  void consume(Hash hash) {
    for (;;) {
      const std::uint8_t* data = nullptr;
      int length = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return abandoned_ || consumed_ < filled_ || closed_; });
        if (abandoned_ || consumed_ == filled_) return;
        data = slot(consumed_);
        length = lengths_[consumed_ % kSlots];
      }
      hash(data, length);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++consumed_;
      }
      changed_.notify_all();
    }
  }

 private:
  std::uint8_t* slot(long long index) { return bytes_.get() + (index % kSlots) * kSlotLength; }

  std::unique_ptr<std::uint8_t[]> bytes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int lengths_[kSlots] = {};
  long long filled_ = 0;
  long long consumed_ = 0;
  bool closed_ = false;
  bool abandoned_ = false;
};

}  // namespace

int Vexlor::hashInput(RunState& run) {
  // A memory block is hashed where it lies; a second thread pays for itself
  // only beside a second CPU.
  if (settings.threads != 1 && !records.inMemory() && runEnv(settings)->usableCpus() >= 2) {
    bool started = false;
    const int r = hashInputOnTwoThreads(run, &started);
    if (started) return r;
  }
  for (bool last = false; !last;) {
    const std::int32_t n = readBuffer(kChunkLength, 0);
    if (const int r = checkChunk(run, n, &last)) return r;
    log("process %d bytes", n);
    hashChunk(run, records.inBuf, n, settings.hashKind);
    reportProgress(run);
  }
  return 0;
}

// *started false: nothing was read, and the one-thread loop takes over.
int Vexlor::hashInputOnTwoThreads(RunState& run, bool* started) {
  DigestRing ring;
  if (!ring.allocated()) return 0;
  const int kind = settings.hashKind;
  BackgroundThread hasher;
  const bool launched = hasher.start([&ring, &run, kind] {
    ring.consume([&run, kind](const std::uint8_t* data, int length) {
      if (kind == hashSha1) {
        run.sha1.update(data, length);
      } else {
        run.md5.update(data, length);
      }
    });
  });
  if (!launched) return 0;
  *started = true;
  int result = 0;
  for (bool last = false; !last && result == 0;) {
    std::uint8_t* slot = ring.slotToFill();
    int length = 0;
    for (int c = 0; c < kChunksPerSlot && !last; ++c) {
      const std::int32_t n = records.source ? records.source->read(slot + length, kChunkLength) : 0;
      result = checkChunk(run, n, &last);
      if (result != 0) break;
      log("process %d bytes", n);
      if (n > 0) length += n;
      reportProgress(run);
    }
    if (result != 0) break;
    ring.handOver(length);
    // The hasher reads the slot too; neither side writes it until it is
    // given back.
    if (kind == hashBoth) run.sha1.update(slot, length);
  }
  ring.close(result != 0);
  hasher.join();
  return result;
}

}  // namespace vexlor
