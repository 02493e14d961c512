// KeystreamWindow: a stretch of a stream cipher's keystream, addressed by its
// position in the stream, for a reader that must try a record at several
// places of the stream.
//
// The keystream is drawn from the cipher as it goes (by enciphering zero
// bytes), so the cipher advances with the window's end and must not be used
// for anything else meanwhile; or from a KeystreamSource, which runs the
// cipher elsewhere.  Bytes before release() are given back;
// nothing before the window's start can be had again, and nothing is ever
// computed twice.
#ifndef VEXLOR_CRYPTO_KEYSTREAM_WINDOW_H_
#define VEXLOR_CRYPTO_KEYSTREAM_WINDOW_H_

#include <cstdint>
#include <vector>

#include "crypto/keystream_source.h"
#include "crypto/symmetric_cipher.h"

namespace vexlor {

class KeystreamWindow {
 public:
  // Starts at the cipher's present keystream position, called `position`.
  explicit KeystreamWindow(VSymmetricCipher& cipher, std::int64_t position = 0);
  // Starts at the source's next byte, called 0; the source (not owned)
  // must outlive the window.
  explicit KeystreamWindow(KeystreamSource& source);
  ~KeystreamWindow();
  KeystreamWindow(const KeystreamWindow&) = delete;
  KeystreamWindow& operator=(const KeystreamWindow&) = delete;

  // The `length` keystream bytes from `position`, generated up to there if
  // need be; null when `position` lies before the window's start.
  const std::uint8_t* at(std::int64_t position, int length);
  // XORs the keystream from `position` into `length` bytes; false (and
  // nothing changed) when that stretch was released.
  bool apply(std::int64_t position, std::uint8_t* data, int length);
  // The caller ran the cipher itself over `length` bytes from end(), turning
  // `before` into `after`; their XOR is that stretch of keystream.  Only
  // for a window on a cipher.
  void absorb(const std::uint8_t* before, const std::uint8_t* after, int length);
  // Gives back the bytes before `position`.
  void release(std::int64_t position);

  std::int64_t start() const { return start_; }
  // The cipher, to run over the bytes at end() and absorb(); null for a
  // window on a source.
  VSymmetricCipher* cipher() const { return cipher_; }
  // The position the cipher stands at: everything before it was generated.
  std::int64_t end() const { return start_ + static_cast<std::int64_t>(bytes_.size() - skip_); }

 private:
  // Appends the next `length` bytes of keystream to bytes_.
  void draw(std::size_t length);

  VSymmetricCipher* const cipher_;
  KeystreamSource* const source_;
  std::vector<std::uint8_t> bytes_;  // keystream from start_ on
  std::size_t skip_ = 0;             // released bytes still at the front of bytes_
  std::int64_t start_ = 0;           // position of bytes_[skip_]
};

}  // namespace vexlor

#endif  // VEXLOR_CRYPTO_KEYSTREAM_WINDOW_H_
