#include "crypto/keystream_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "crypto/vc4.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::uint8_t kKey[VC4::kKeyLength] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The first `length` keystream bytes of a fresh cipher under kKey.
Bytes referenceStream(std::size_t length) {
  VC4 cipher;
  cipher.setKey(kKey);
  Bytes stream(length, 0);
  cipher.encrypt(stream.data(), static_cast<int>(length));
  return stream;
}

Bytes slice(const std::uint8_t* p, int length) { return Bytes(p, p + length); }

TEST(KeystreamWindow, GivesTheStreamAtAnyPositionInAnyOrderUntilReleased) {
  const Bytes reference = referenceStream(200000);
  VC4 cipher;
  cipher.setKey(kKey);
  KeystreamWindow window(cipher);
  auto expectAt = [&](std::int64_t position, int length) {
    const std::uint8_t* got = window.at(position, length);
    ASSERT_NE(got, nullptr) << position;
    EXPECT_EQ(slice(got, length), Bytes(reference.begin() + position, reference.begin() + position + length))
        << position;
  };
  expectAt(60000, 30000);  // ahead: everything before is generated on the way
  expectAt(0, 100);        // behind: from what was kept
  expectAt(30000, 30032);
  window.release(50000);
  EXPECT_EQ(window.at(49999, 1), nullptr);
  expectAt(50000, 40000);
  // Releasing beyond what was generated keeps the cipher at the window's end.
  window.release(150000);
  EXPECT_EQ(window.end(), 150000);
  expectAt(150000, 50000);

  Bytes data = testing::randomBytes(1000, 5);
  const Bytes before = data;
  ASSERT_TRUE(window.apply(160001, data.data(), 999));
  for (int k = 0; k < 999; ++k) ASSERT_EQ(data[k], before[k] ^ reference[160001 + k]) << k;
  EXPECT_EQ(data[999], before[999]);
  EXPECT_FALSE(window.apply(10, data.data(), 5));
}

TEST(KeystreamWindow, TakesInTheStreamACallerRanThroughTheCipher) {
  const Bytes reference = referenceStream(70000);
  VC4 cipher;
  cipher.setKey(kKey);
  KeystreamWindow window(cipher);
  window.at(0, 1000);
  // The caller enciphers the next 30000 bytes with the cipher itself.
  const Bytes plain = testing::randomBytes(30000, 8);
  Bytes enciphered = plain;
  cipher.encrypt(enciphered.data(), static_cast<int>(enciphered.size()));
  window.absorb(plain.data(), enciphered.data(), 30000);
  EXPECT_EQ(window.end(), 31000);
  EXPECT_EQ(slice(window.at(500, 40000), 40000), Bytes(reference.begin() + 500, reference.begin() + 40500));
}

// Each piece lands on a buffer full of other bytes, with a guard byte behind
// it: the keystream must come out whatever the buffer held, and not one byte
// further.  The lengths cross the switch to the widened loop and its 64-byte
// blocks, so that the pieces start at many positions i and j of the stream.
TEST(DrawKeystream, GivesTheCipherStreamOverAnyBufferContents) {
  const std::vector<int> pieces = {0, 1, 255, 256, 257, 63, 64 * 1024, 1000, 7, 4096 + 65, 320, 511, 65536};
  std::size_t total = 0;
  for (int n : pieces) total += static_cast<std::size_t>(n);
  const Bytes reference = referenceStream(total + 300);
  VC4 cipher;
  cipher.setKey(kKey);
  std::size_t at = 0;
  for (int n : pieces) {
    Bytes buffer(static_cast<std::size_t>(n) + 1, 0xA5);
    drawKeystream(cipher, buffer.data(), n);
    ASSERT_EQ(slice(buffer.data(), n), Bytes(reference.begin() + at, reference.begin() + at + n))
        << "piece of " << n << " after " << at;
    EXPECT_EQ(buffer[n], 0xA5) << "written past the piece of " << n;
    at += static_cast<std::size_t>(n);
  }
  // The cipher went on from where the drawn keystream ended.
  Bytes next(300, 0);
  cipher.encrypt(next.data(), 300);
  EXPECT_EQ(next, Bytes(reference.begin() + at, reference.end()));
}

// A stream cipher whose keystream is a counting byte.
class CountingCipher : public VSymmetricCipher {
 public:
  void streamCrypt(std::uint8_t* data, int length) override {
    for (int k = 0; k < length; ++k) data[k] ^= next_++;
  }

 private:
  std::uint8_t next_ = 1;
};

TEST(DrawKeystream, GivesAnyOtherStreamCipherItsStreamOverAnyBufferContents) {
  CountingCipher cipher;
  Bytes buffer(5, 0xA5);
  drawKeystream(cipher, buffer.data(), 4);
  EXPECT_EQ(buffer, (Bytes{1, 2, 3, 4, 0xA5}));
  drawKeystream(cipher, buffer.data(), 2);
  EXPECT_EQ(buffer, (Bytes{5, 6, 3, 4, 0xA5}));
}

}  // namespace
}  // namespace vexlor
