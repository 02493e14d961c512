#include "engine/keystream_ahead.h"

#include <algorithm>
#include <cstring>

#include "crypto/secure_zero.h"
#include "platform/background_thread.h"

namespace vexlor {
namespace {

// The keystream is made in pieces of this size; the ring holds a whole
// number of them.
constexpr int kPiece = 64 * 1024;
static_assert(KeystreamAhead::kRingBytes % kPiece == 0, "pieces tile the ring");

}  // namespace

KeystreamAhead::KeystreamAhead(VSymmetricCipher& cipher)
    : cipher_(cipher), ring_(new std::uint8_t[kRingBytes]), thread_(std::make_unique<BackgroundThread>()) {}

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
  secureZero(ring_.get(), kRingBytes);
}

void KeystreamAhead::draw(std::uint8_t* out, int length) {
  for (int done = 0; done < length;) {
    std::int64_t ready = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      produced_.wait(lock, [&] { return made_ > taken_; });
      ready = made_ - taken_;
    }
    // Up to the ring's end at most; the bytes drawn stay put until taken_
    // moves past them.
    const std::size_t at = static_cast<std::size_t>(taken_ % kRingBytes);
    const std::size_t part = static_cast<std::size_t>(
        std::min<std::int64_t>({ready, length - done, static_cast<std::int64_t>(kRingBytes - at)}));
    std::memcpy(out + done, ring_.get() + at, part);
    done += static_cast<int>(part);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      taken_ += static_cast<std::int64_t>(part);
    }
    consumed_.notify_one();
  }
}

void KeystreamAhead::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    consumed_.wait(lock, [&] { return stopping_ || made_ + kPiece - kRingBytes <= taken_; });
    if (stopping_) return;
    const std::size_t at = static_cast<std::size_t>(made_ % kRingBytes);
    lock.unlock();
    std::uint8_t* piece = ring_.get() + at;
    // Zeroing the piece first takes its lines back from the reader's cache
    // in one fast pass, as in the record pipeline's ring.
    std::memset(piece, 0, kPiece);
    cipher_.encrypt(piece, kPiece);
    lock.lock();
    made_ += kPiece;
    produced_.notify_one();
  }
}

}  // namespace vexlor
