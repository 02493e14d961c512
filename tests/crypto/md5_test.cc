/*
 * Checks VMD5 against known digests and against itself. A helper hashes a whole text with a new
 * object, and its hex result serves as the expected value where a test has no published one. The
 * other tests drive update() and digest() in different orders on one object, since the running
 * state must depend only on the bytes fed so far.
 */
#include "crypto/md5.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

using testing::dataLines;
using testing::split;
using testing::toHex;

std::string md5Hex(const std::string& text) {
  VMD5 d;
  d.update(text.data(), static_cast<int>(text.size()));
  return toHex(d.digest(), 16);
}

TEST(Md5, Rfc1321TestSuite) {
  const auto vectors = dataLines("md5_rfc1321.txt");
  ASSERT_EQ(vectors.size(), 7u);
  // Each line holds the expected hex digest, a tab and the message, so an empty message must still
  // split into two fields.
  for (const std::string& line : vectors) {
    const auto fields = split(line, '\t');
    ASSERT_EQ(fields.size(), 2u) << line;
    EXPECT_EQ(md5Hex(fields[1]), fields[0]) << "message \"" << fields[1] << "\"";
  }
}

// Feeding a message whole, byte by byte or split anywhere gives one digest;
// the sizes straddle the one- and two-block padding cases.
TEST(Md5, FeedingPatternsAgree) {
  for (std::size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 127u, 128u, 1000u}) {
    const auto data = testing::randomBytes(size, static_cast<std::uint32_t>(size));
    VMD5 whole;
    whole.update(data.data(), static_cast<int>(size));
    const std::string expected = toHex(whole.digest(), 16);

    VMD5 bytewise;
    for (std::uint8_t b : data) bytewise.update(b);
    EXPECT_EQ(toHex(bytewise.digest(), 16), expected) << size;

    for (std::size_t cut : {1u, 3u, 63u, 64u, 65u}) {
      // A cut equal to the size stays in, which makes the last piece empty as well.
      if (cut > size) continue;
      VMD5 split;
      split.update(data.data(), static_cast<int>(cut));
      split.update(data.data() + cut, 0);
      split.update(data.data() + cut, static_cast<int>(size - cut));
      EXPECT_EQ(toHex(split.digest(), 16), expected) << size << " cut " << cut;
    }
  }
}

TEST(Md5, DigestDoesNotEndTheComputation) {
  VMD5 d;
  d.update("ab", 2);
  const std::uint8_t* first = d.digest();
  EXPECT_EQ(toHex(first, 16), md5Hex("ab"));
  EXPECT_EQ(toHex(d.digest(), 16), md5Hex("ab"));  // twice in a row: equal
  d.update("c", 1);
  const std::uint8_t* second = d.digest();
  EXPECT_EQ(second, first);  // the same output area every time
  EXPECT_EQ(toHex(second, 16), md5Hex("abc"));
}

TEST(Md5, DigestBetweenUpdatesAtPaddingBoundaries) {
  // A digest() taken mid-message must leave buffered bytes and counts intact.
  for (std::size_t head : {55u, 56u, 63u, 64u, 65u}) {
    // Padding adds at least one byte and an 8-byte length: 55 + 9 fills one block exactly, 56 + 9
    // needs a second. The 70 bytes that follow complete at least one block for every head.
    const auto data = testing::randomBytes(head + 70, 7);
    VMD5 interrupted;
    interrupted.update(data.data(), static_cast<int>(head));
    interrupted.digest();
    interrupted.update(data.data() + head, 70);
    VMD5 straight;
    straight.update(data.data(), static_cast<int>(data.size()));
    EXPECT_EQ(toHex(interrupted.digest(), 16), toHex(straight.digest(), 16)) << head;
  }
}

}  // namespace
}  // namespace vexlor
