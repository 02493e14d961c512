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

}  // namespace
}  // namespace vexlor
