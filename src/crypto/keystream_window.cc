#include "crypto/keystream_window.h"

#include <algorithm>
#include <cstring>

#include "crypto/secure_zero.h"
#include "crypto/xor_bytes.h"

namespace vexlor {

namespace {

// Reserved once, so that no keystream is left behind in memory given back
// by a growing vector: twice the most a reader holds at once (recovery:
// about a megabyte), since released bytes at the front are moved down only
// once they outweigh the rest.  Pages never written cost nothing.
constexpr std::size_t kReserved = 4 << 20;

}  // namespace

KeystreamWindow::KeystreamWindow(VSymmetricCipher& cipher, std::int64_t position)
    : cipher_(&cipher), source_(nullptr), start_(position) {
  bytes_.reserve(kReserved);
}

KeystreamWindow::KeystreamWindow(KeystreamSource& source) : cipher_(nullptr), source_(&source) {
  bytes_.reserve(kReserved);
}

void KeystreamWindow::draw(std::size_t length) {
  const std::size_t had = bytes_.size();
  bytes_.resize(had + length, 0);
  if (source_ != nullptr) {
    source_->draw(bytes_.data() + had, static_cast<int>(length));
  } else {
    cipher_->encrypt(bytes_.data() + had, static_cast<int>(length));
  }
}

KeystreamWindow::~KeystreamWindow() {
  if (!bytes_.empty()) secureZero(bytes_.data(), bytes_.size());
}

const std::uint8_t* KeystreamWindow::at(std::int64_t position, int length) {
  if (position < start_ || length < 0) return nullptr;
  const std::size_t from = skip_ + static_cast<std::size_t>(position - start_);
  const std::size_t to = from + static_cast<std::size_t>(length);
  if (to > bytes_.size()) draw(to - bytes_.size());
  return bytes_.data() + from;
}

bool KeystreamWindow::apply(std::int64_t position, std::uint8_t* data, int length) {
  const std::uint8_t* stream = at(position, length);
  if (stream == nullptr) return false;
  xorBytes(data, data, stream, length);
  return true;
}

void KeystreamWindow::absorb(const std::uint8_t* before, const std::uint8_t* after, int length) {
  const std::size_t had = bytes_.size();
  bytes_.resize(had + static_cast<std::size_t>(length));
  // A word at a time: this runs over every byte of a recovered container.
  xorBytes(bytes_.data() + had, before, after, length);
}

void KeystreamWindow::release(std::int64_t position) {
  if (position <= start_) return;
  const std::size_t held = bytes_.size() - skip_;
  const std::size_t drop = static_cast<std::size_t>(position - start_);
  if (drop >= held) {
    // Bytes not generated yet are drawn and thrown away, so that the
    // cipher stays at the window's end.
    secureZero(bytes_.data(), bytes_.size());
    bytes_.clear();
    skip_ = 0;
    for (std::size_t left = drop - held; left > 0;) {
      const std::size_t part = std::min<std::size_t>(left, 1 << 16);
      draw(part);
      secureZero(bytes_.data(), bytes_.size());
      bytes_.clear();
      left -= part;
    }
  } else {
    skip_ += drop;
    // Moved down only once the dead front outweighs what is held, so each
    // byte is moved a bounded number of times.
    if (skip_ > bytes_.size() - skip_) {
      const std::size_t live = bytes_.size() - skip_;
      std::memmove(bytes_.data(), bytes_.data() + skip_, live);
      secureZero(bytes_.data() + live, skip_);
      bytes_.resize(live);
      skip_ = 0;
    }
  }
  start_ = position;
}

}  // namespace vexlor
