// KeystreamAhead: a cipher's keystream run ahead on a thread of its own,
// into the bounded ring the record pipeline uses too (KeystreamRing), for a
// reader that takes it in order (recovery on several threads).  The
// keystream depends on nothing but the key, so the reader's thread keeps
// only the copying.
//
// The hand-over takes no lock and no system call while neither side
// sleeps: each side counts itself in under the lock before it sleeps, and
// the other takes the lock to wake it only then.  The reader short of
// keystream polls first while the keystream moves, since the keystream
// thread, the one that limits the run, would otherwise pay a wake for
// nearly every piece.
//
// Ownership: the cipher (not owned) belongs to the thread from start() until
// the object is destroyed, and it may have run beyond the last byte drawn.
// The destructor stops and joins the thread and wipes the ring.  The thread
// blocks every asynchronous signal.
#ifndef VEXLOR_STREAM_KEYSTREAM_AHEAD_H_
#define VEXLOR_STREAM_KEYSTREAM_AHEAD_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "crypto/keystream_source.h"
#include "crypto/symmetric_cipher.h"
#include "stream/keystream_ring.h"
#include "stream/keystream_watch.h"

namespace vexlor {

class BackgroundThread;

class KeystreamAhead : public KeystreamSource {
 public:
  // Null when the thread could not be started; the cipher is then untouched.
  static std::unique_ptr<KeystreamAhead> start(VSymmetricCipher& cipher);
  ~KeystreamAhead() override;
  KeystreamAhead(const KeystreamAhead&) = delete;
  KeystreamAhead& operator=(const KeystreamAhead&) = delete;

  // Waits for the bytes if need be.
  void draw(std::uint8_t* out, int length) override;

  static constexpr int kRingBytes = KeystreamRing::kRingBytes;

 private:
  explicit KeystreamAhead(VSymmetricCipher& cipher);
  void run();

  KeystreamRing ring_;
  std::unique_ptr<BackgroundThread> thread_;

  // Waits until `ready`, counted in `sleeping` meanwhile.
  template <class Ready>
  void sleepUntil(std::condition_variable& changed, std::atomic<int>& sleeping, Ready ready);
  void wake(std::condition_variable& changed, const std::atomic<int>& sleeping);
  // Polls while the keystream moves, unless a still watch not long ago
  // says to sleep; whether the bytes after taken_ came.
  bool pollOrBackOff();

  std::mutex mutex_;
  std::condition_variable produced_;  // a piece is ready
  std::condition_variable consumed_;  // room for a piece, or stop
  std::atomic<int> readerSleeping_{0};
  std::atomic<int> makerSleeping_{0};
  std::int64_t taken_ = 0;  // keystream bytes drawn from the ring; only draw() moves it
  KeystreamWatch watch_;    // the reader's
  std::atomic<bool> stopping_{false};
};

}  // namespace vexlor

#endif  // VEXLOR_STREAM_KEYSTREAM_AHEAD_H_
