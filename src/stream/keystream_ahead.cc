#include "stream/keystream_ahead.h"

#include <algorithm>
#include <cstring>

#include "platform/background_thread.h"

namespace vexlor {
namespace {

// Where the reader is the slower side, the ring is full and the keystream
// thread waits for room: it is woken when a quarter of the ring is free,
// not for every piece, each wake costing the reader a system call.
constexpr int kPiecesPerWake = KeystreamRing::kRingBytes / KeystreamRing::kPiece / 4;

}  // namespace

KeystreamAhead::KeystreamAhead(VSymmetricCipher& cipher)
    : ring_(cipher), thread_(std::make_unique<BackgroundThread>()) {}

std::unique_ptr<KeystreamAhead> KeystreamAhead::start(VSymmetricCipher& cipher) {
  std::unique_ptr<KeystreamAhead> ahead(new KeystreamAhead(cipher));
  if (!ahead->thread_->start([p = ahead.get()] { p->run(); })) return nullptr;
  return ahead;
}

KeystreamAhead::~KeystreamAhead() {
  stopping_.store(true);
  { std::lock_guard<std::mutex> lock(mutex_); }
  consumed_.notify_all();
  thread_->join();
}

// The sleeper counts itself in and looks again under the lock; the other
// side moves its counter first and looks at the count after, both
// sequentially consistent, so one of the two always sees the other.
template <class Ready>
void KeystreamAhead::sleepUntil(std::condition_variable& changed, std::atomic<int>& sleeping, Ready ready) {
  if (ready()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  sleeping.fetch_add(1);
  changed.wait(lock, ready);
  sleeping.fetch_sub(1);
}

void KeystreamAhead::wake(std::condition_variable& changed, const std::atomic<int>& sleeping) {
  if (sleeping.load() == 0) return;
  { std::lock_guard<std::mutex> lock(mutex_); }
  changed.notify_one();
}

bool KeystreamAhead::pollOrBackOff() {
  return !watch_.sleepsThisTime() && watch_.watch(ring_, [&] { return ring_.produced() > taken_; });
}

void KeystreamAhead::draw(std::uint8_t* out, int length) {
  for (int done = 0; done < length;) {
    if (ring_.produced() == taken_ && !pollOrBackOff()) {
      sleepUntil(produced_, readerSleeping_, [&] { return ring_.produced() > taken_; });
    }
    const std::int64_t ready = ring_.produced() - taken_;
    // Up to the ring's end at most; the bytes drawn stay put until they are
    // released.
    const std::int64_t toEnd = KeystreamRing::kRingBytes - taken_ % KeystreamRing::kRingBytes;
    const std::size_t part = static_cast<std::size_t>(std::min<std::int64_t>({ready, length - done, toEnd}));
    std::memcpy(out + done, ring_.at(taken_), part);
    done += static_cast<int>(part);
    taken_ += static_cast<std::int64_t>(part);
    ring_.release(taken_);
    if (ring_.roomFor(kPiecesPerWake)) wake(consumed_, makerSleeping_);
  }
}

void KeystreamAhead::run() {
  for (;;) {
    if (!ring_.roomForAPiece()) {
      sleepUntil(consumed_, makerSleeping_, [&] { return stopping_.load() || ring_.roomFor(kPiecesPerWake); });
    }
    if (stopping_.load()) return;
    ring_.makePiece();
    wake(produced_, readerSleeping_);
  }
}

}  // namespace vexlor
