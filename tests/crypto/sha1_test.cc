/*
 * Checks VSHA1 against published digests and then for independence from how the input is cut up.
 * The one-shot helper gives the expected value for the piecewise runs, so those show agreement
 * only, while the vector files and the literal digests tie the results to the standard.
 */
#include "crypto/sha1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

using testing::dataLines;
using testing::fromHex;
using testing::split;
using testing::toHex;

std::string sha1Hex(const void* data, std::size_t n) {
  VSHA1 d;
  d.update(data, static_cast<int>(n));
  return toHex(d.digest(), 20);
}

TEST(Sha1, Fips180Examples) {
  for (const std::string& line : dataLines("sha1_fips180.txt")) {
    const auto fields = split(line, '\t');
    ASSERT_EQ(fields.size(), 2u) << line;
    EXPECT_EQ(sha1Hex(fields[1].data(), fields[1].size()), fields[0]) << fields[1];
  }
}

TEST(Sha1, MillionA) {
  const std::string block(1000, 'a');
  VSHA1 d;
  // 1000 calls of 1000 bytes make the million. As 1000 is 15 blocks of 64 plus 40 bytes,
  // successive calls start at different offsets within a block.
  for (int k = 0; k < 1000; ++k) d.update(block.data(), static_cast<int>(block.size()));
  EXPECT_EQ(toHex(d.digest(), 20), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1, NistByteOrientedVectors) {
  const auto vectors = dataLines("sha1_nist_bytes.txt");
  ASSERT_GE(vectors.size(), 10u);
  for (const std::string& line : vectors) {
    const auto fields = split(line, ' ');
    ASSERT_EQ(fields.size(), 3u) << line;
    // The fields are the length in bits, the message in hex and the digest; a length of 8 keeps
    // one byte.
    std::vector<std::uint8_t> msg = fromHex(fields[1]);
    msg.resize(static_cast<std::size_t>(std::stoi(fields[0]) / 8));  // Len 0 lists "00"
    EXPECT_EQ(sha1Hex(msg.data(), msg.size()), fields[2]) << "Len = " << fields[0];
  }
}

TEST(Sha1, FeedingPatternsAgree) {
  for (std::size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 200u, 30044u}) {
    const auto data = testing::randomBytes(size, static_cast<std::uint32_t>(size) + 1);
    const std::string expected = sha1Hex(data.data(), size);
    VSHA1 bytewise;
    for (std::uint8_t b : data) bytewise.update(b);
    EXPECT_EQ(toHex(bytewise.digest(), 20), expected) << size;
    for (std::size_t cut : {1u, 20u, 64u, 100u}) {
      if (cut > size) continue;
      VSHA1 split;
      split.update(data.data(), static_cast<int>(cut));
      split.update(data.data() + cut, static_cast<int>(size - cut));
      EXPECT_EQ(toHex(split.digest(), 20), expected) << size << " cut " << cut;
    }
  }
}

TEST(Sha1, DigestDoesNotEndTheComputation) {
  VSHA1 d;
  d.update("ab", 2);
  EXPECT_EQ(toHex(d.digest(), 20), sha1Hex("ab", 2));
  // The second call must not see padding left by the first, or the digests would differ.
  EXPECT_EQ(toHex(d.digest(), 20), sha1Hex("ab", 2));
  d.update("c", 1);
  // Comparing with a literal shows that "c" joined "ab" as the message "abc", without relying on
  // the helper.
  EXPECT_EQ(toHex(d.digest(), 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
}  // namespace vexlor
