#include "stream/keystream_ahead.h"

#include <algorithm>
#include <cstring>

#include "platform/background_thread.h"

namespace vexlor {

KeystreamAhead::KeystreamAhead(VSymmetricCipher& cipher)
    : ring_(cipher), thread_(std::make_unique<BackgroundThread>()) {}

std::unique_ptr<KeystreamAhead> KeystreamAhead::start(VSymmetricCipher& cipher) {
  std::unique_ptr<KeystreamAhead> ahead(new KeystreamAhead(cipher));
  if (!ahead->thread_->start([p = ahead.get()] { p->run(); })) return nullptr;
  return ahead;
}

KeystreamAhead::~KeystreamAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  consumed_.notify_all();
  thread_->join();
}

void KeystreamAhead::draw(std::uint8_t* out, int length) {
  for (int done = 0; done < length;) {
    std::int64_t ready = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      produced_.wait(lock, [&] { return ring_.produced() > taken_; });
      ready = ring_.produced() - taken_;
    }
    // Up to the ring's end at most; the bytes drawn stay put until they are
    // released.
    const std::int64_t toEnd = KeystreamRing::kRingBytes - taken_ % KeystreamRing::kRingBytes;
    const std::size_t part = static_cast<std::size_t>(std::min<std::int64_t>({ready, length - done, toEnd}));
    std::memcpy(out + done, ring_.at(taken_), part);
    done += static_cast<int>(part);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      taken_ += static_cast<std::int64_t>(part);
      ring_.release(taken_);
    }
    consumed_.notify_one();
  }
}

void KeystreamAhead::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    consumed_.wait(lock, [&] { return stopping_ || ring_.roomForAPiece(); });
    if (stopping_) return;
    ring_.makePiece(lock);
    produced_.notify_one();
  }
}

}  // namespace vexlor
