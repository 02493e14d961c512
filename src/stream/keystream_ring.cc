#include "stream/keystream_ring.h"

#include <cstring>

#include "crypto/secure_zero.h"

namespace vexlor {

static_assert(KeystreamRing::kRingBytes % KeystreamRing::kPiece == 0 &&
                  KeystreamRing::kMirror <= KeystreamRing::kPiece,
              "pieces tile the ring, and the first one is all the mirror holds");

KeystreamRing::KeystreamRing(VSymmetricCipher& cipher)
    : cipher_(cipher), bytes_(new std::uint8_t[kRingBytes + kMirror]) {}

KeystreamRing::~KeystreamRing() { secureZero(bytes_.get(), kRingBytes + kMirror); }

void KeystreamRing::makePiece() {
  const std::int64_t made = produced_.load(std::memory_order_relaxed);
  const std::size_t at = static_cast<std::size_t>(made % kRingBytes);
  std::uint8_t* piece = bytes_.get() + at;
  // Zeroing the piece first takes its lines back from the readers' caches
  // in one fast pass; RC4 storing its bytes straight into lines that other
  // cores still hold measured a good deal slower.
  std::memset(piece, 0, kPiece);
  cipher_.encrypt(piece, kPiece);
  if (at == 0) std::memcpy(bytes_.get() + kRingBytes, piece, kMirror);
  produced_.store(made + kPiece);
}

void KeystreamRing::makePiece(std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  makePiece();
  lock.lock();
}

}  // namespace vexlor
