// KeystreamRing: a cipher's keystream made ahead into a bounded ring, for
// the record pipeline's workers and for recovery (KeystreamAhead).  The RC4
// keystream is one serial chain that depends only on the key, so one thread
// runs the cipher into the ring and the others take their stretches of it
// by position.
//
// The ring holds no lock: its two counters are atomic, each moved by one
// thread only (the pieces made by the thread that makes them, the release
// by the one reader that releases), so that neither has to take a lock to
// hand over a piece or a stretch; an owner that waits on the ring under a
// mutex of its own may still do so.  The thread that makes the pieces is
// the only one that touches the cipher (not owned) until the ring is
// destroyed, and it may have run beyond the last byte taken.  The
// destructor wipes the ring.
#ifndef VEXLOR_STREAM_KEYSTREAM_RING_H_
#define VEXLOR_STREAM_KEYSTREAM_RING_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "crypto/symmetric_cipher.h"

namespace vexlor {

class KeystreamRing {
 public:
  static constexpr int kRingBytes = 4 << 20;
  // The keystream is made in pieces of this size; the ring holds a whole
  // number of them.
  static constexpr int kPiece = 64 * 1024;
  // The longest stretch at() gives contiguous: the ring's first bytes are
  // mirrored behind its end.
  static constexpr int kMirror = 32 * 1024;

  explicit KeystreamRing(VSymmetricCipher& cipher);
  ~KeystreamRing();
  KeystreamRing(const KeystreamRing&) = delete;
  KeystreamRing& operator=(const KeystreamRing&) = delete;

  // Whether the next piece may be made: every position a full ring before
  // its end was released, so no reader can still be reading the bytes it
  // overwrites, in the ring or in the mirror.
  bool roomForAPiece() const { return roomFor(1); }
  // The same for the next `pieces` pieces.
  bool roomFor(int pieces) const {
    return produced_.load() + static_cast<std::int64_t>(pieces) * kPiece - kRingBytes <= released_.load();
  }
  // Whether the `length` bytes from `position` were made.
  bool holds(std::int64_t position, int length) const { return produced_.load() >= position + length; }
  std::int64_t produced() const { return produced_.load(); }
  // The keystream before `position` is no longer needed.
  void release(std::int64_t position) { released_.store(position); }

  // Makes the next piece, which must have room, and publishes it.
  void makePiece();
  // The same with `lock` (the owner's, held on entry and on return)
  // released meanwhile.
  void makePiece(std::unique_lock<std::mutex>& lock);

  // The bytes from `position` on, contiguous for kMirror bytes; they stay
  // put until released.  No lock needed: a stretch that holds() says was
  // made is written no more before its release.
  const std::uint8_t* at(std::int64_t position) const {
    return bytes_.get() + static_cast<std::size_t>(position % kRingBytes);
  }

 private:
  VSymmetricCipher& cipher_;
  std::unique_ptr<std::uint8_t[]> bytes_;  // kRingBytes, then a mirror of its start
  // Sequentially consistent, so that an owner that looks at a counter after
  // announcing that it waits, or at the waiters after moving a counter,
  // never misses the other side.
  std::atomic<std::int64_t> produced_{0};  // keystream bytes made
  std::atomic<std::int64_t> released_{0};  // keystream before this is no longer needed
};

}  // namespace vexlor

#endif  // VEXLOR_STREAM_KEYSTREAM_RING_H_
