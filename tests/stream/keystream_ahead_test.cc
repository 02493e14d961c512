// The keystream run ahead on a thread of its own: what is drawn, in pieces
// of any size and across many turns of the ring, is exactly the cipher's
// keystream, also through a window and with both threads on one CPU; the
// object stops when dropped, whether its ring is full or the thread is
// still at work.
#include "stream/keystream_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "crypto/keystream_window.h"
#include "crypto/vc4.h"
#include "support/one_cpu.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes& key() {
  static const Bytes k = testing::randomBytes(16, 31);
  return k;
}

Bytes referenceStream(std::size_t length) {
  VC4 cipher;
  cipher.setKey(key().data());
  Bytes stream(length, 0);
  cipher.encrypt(stream.data(), static_cast<int>(length));
  return stream;
}

// `total` bytes drawn from a fresh KeystreamAhead in pieces of `sizes` in
// turn, against the cipher's own keystream.
void expectDrawnInPiecesAsTheCipherMakesIt(std::size_t total, const std::vector<int>& sizes) {
  const Bytes reference = referenceStream(total);
  VC4 cipher;
  cipher.setKey(key().data());
  auto ahead = KeystreamAhead::start(cipher);
  ASSERT_TRUE(ahead);
  Bytes got(total, 0);
  std::size_t done = 0;
  for (std::size_t k = 0; done < total; ++k) {
    const auto size = static_cast<std::size_t>(sizes[k % sizes.size()]);
    const std::size_t part = std::min(size, total - done);
    ahead->draw(got.data() + done, static_cast<int>(part));
    done += part;
  }
  EXPECT_TRUE(got == reference);
}

TEST(KeystreamAhead, DrawsTheCiphersKeystreamInAnyPieces) {
  expectDrawnInPiecesAsTheCipherMakesIt(3 * KeystreamAhead::kRingBytes + 12345,
                                        {1, 30032, 65536, 7, 200000, 65535, 4096});
}

// Both threads on one CPU: the reader short of keystream polls while the
// keystream thread cannot run, sees nothing come, and must sleep after all.
TEST(KeystreamAhead, OnOneCpuAReaderThatPollsInVainSleepsAndDrawsTheKeystream) {
  testing::OnOneCpu one;
  ASSERT_TRUE(one.pinned());
  expectDrawnInPiecesAsTheCipherMakesIt(2 * KeystreamAhead::kRingBytes + 777, {30032});
}

TEST(KeystreamAhead, AWindowOnItGivesTheStreamAtAnyPosition) {
  const Bytes reference = referenceStream(400000);
  VC4 cipher;
  cipher.setKey(key().data());
  auto ahead = KeystreamAhead::start(cipher);
  ASSERT_TRUE(ahead);
  KeystreamWindow window(*ahead);
  EXPECT_EQ(window.cipher(), nullptr);
  const auto slice = [&](std::int64_t at, int length) {
    const std::uint8_t* p = window.at(at, length);
    return p == nullptr ? Bytes() : Bytes(p, p + length);
  };
  const auto expected = [&](std::int64_t at, int length) {
    return Bytes(reference.begin() + at, reference.begin() + at + length);
  };
  EXPECT_EQ(slice(90000, 30032), expected(90000, 30032));
  EXPECT_EQ(slice(10, 100), expected(10, 100));
  // Released beyond what was drawn: the source is drawn on to there.
  window.release(300000);
  EXPECT_EQ(window.end(), 300000);
  EXPECT_EQ(slice(300000, 100000), expected(300000, 100000));
}

TEST(KeystreamAhead, StopsWhenDropped) {
  for (int k = 0; k < 20; ++k) {
    VC4 cipher;
    cipher.setKey(key().data());
    auto ahead = KeystreamAhead::start(cipher);
    ASSERT_TRUE(ahead);
    if (k % 2 == 1) {
      Bytes some(1000);
      ahead->draw(some.data(), 1000);
    }
  }
  SUCCEED();
}

}  // namespace
}  // namespace vexlor
