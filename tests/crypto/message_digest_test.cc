// MD5 and SHA-1 on the VMessageDigest interface: the published known answers
// of each, and the contract both keep, tested once for the two of them.  The
// random generator and the key derivation rely on that contract: feeding in
// any pieces gives one digest, and digest() leaves the computation running.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/md5.h"
#include "crypto/sha1.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

using testing::dataLines;
using testing::fromHex;
using testing::split;
using testing::toHex;

// What each digest is checked against: the text vectors of RFC 1321,
// appendix A.5, and of FIPS 180-2, appendix A (whose third example is the
// million 'a').
struct KnownAnswers {
  const char* name;
  const char* textVectors;  // a file in tests/data
  std::size_t textVectorCount;
  const char* millionA;
};

template <typename Digest>
constexpr KnownAnswers kAnswers{};
template <>
constexpr KnownAnswers kAnswers<VMD5>{"Md5", "md5_rfc1321.txt", 7, "7707d6ae4e027c70eea2a935c2296f21"};
template <>
constexpr KnownAnswers kAnswers<VSHA1>{"Sha1", "sha1_fips180.txt", 2, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"};

template <typename Digest>
std::string hexOf(Digest& d) {
  return toHex(d.digest(), Digest::kDigestLength);
}

template <typename Digest>
std::string hexOf(const void* data, std::size_t n) {
  Digest d;
  d.update(data, static_cast<int>(n));
  return hexOf(d);
}

template <typename Digest>
class MessageDigest : public ::testing::Test {};

using Digests = ::testing::Types<VMD5, VSHA1>;

struct DigestName {
  template <typename Digest>
  static std::string GetName(int) {
    return kAnswers<Digest>.name;
  }
};

TYPED_TEST_SUITE(MessageDigest, Digests, DigestName);

TYPED_TEST(MessageDigest, PublishedTextVectors) {
  const KnownAnswers& answers = kAnswers<TypeParam>;
  const auto vectors = dataLines(answers.textVectors);
  ASSERT_EQ(vectors.size(), answers.textVectorCount);
  for (const std::string& line : vectors) {
    const auto fields = split(line, '\t');
    ASSERT_EQ(fields.size(), 2u) << line;
    EXPECT_EQ(hexOf<TypeParam>(fields[1].data(), fields[1].size()), fields[0])
        << "message \"" << fields[1] << "\"";
  }
}

TYPED_TEST(MessageDigest, MillionA) {
  const std::string block(1000, 'a');
  TypeParam d;
  for (int k = 0; k < 1000; ++k) d.update(block.data(), static_cast<int>(block.size()));
  EXPECT_EQ(hexOf(d), kAnswers<TypeParam>.millionA);
}

// Feeding a message whole, byte by byte or split anywhere (with an empty
// piece in between) gives one digest; the sizes straddle the one- and
// two-block padding cases.
TYPED_TEST(MessageDigest, FeedingPatternsAgree) {
  for (std::size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 127u, 128u, 200u, 1000u, 30044u}) {
    const auto data = testing::randomBytes(size, static_cast<std::uint32_t>(size));
    const std::string expected = hexOf<TypeParam>(data.data(), size);

    TypeParam bytewise;
    for (std::uint8_t b : data) bytewise.update(b);
    EXPECT_EQ(hexOf(bytewise), expected) << size;

    for (std::size_t cut : {1u, 3u, 20u, 63u, 64u, 65u, 100u}) {
      if (cut > size) continue;
      TypeParam pieces;
      pieces.update(data.data(), static_cast<int>(cut));
      pieces.update(data.data() + cut, 0);
      pieces.update(data.data() + cut, static_cast<int>(size - cut));
      EXPECT_EQ(hexOf(pieces), expected) << size << " cut " << cut;
    }
  }
}

TYPED_TEST(MessageDigest, DigestDoesNotEndTheComputation) {
  TypeParam d;
  d.update("ab", 2);
  const std::uint8_t* first = d.digest();
  EXPECT_EQ(toHex(first, TypeParam::kDigestLength), hexOf<TypeParam>("ab", 2));
  EXPECT_EQ(hexOf(d), hexOf<TypeParam>("ab", 2));  // twice in a row: equal
  d.update("c", 1);
  const std::uint8_t* second = d.digest();
  EXPECT_EQ(second, first);  // the same output area every time
  EXPECT_EQ(toHex(second, TypeParam::kDigestLength), hexOf<TypeParam>("abc", 3));
}

TYPED_TEST(MessageDigest, DigestBetweenUpdatesAtPaddingBoundaries) {
  // A digest() taken mid-message must leave buffered bytes and counts intact.
  for (std::size_t head : {55u, 56u, 63u, 64u, 65u}) {
    const auto data = testing::randomBytes(head + 70, 7);
    TypeParam interrupted;
    interrupted.update(data.data(), static_cast<int>(head));
    interrupted.digest();
    interrupted.update(data.data() + head, 70);
    EXPECT_EQ(hexOf(interrupted), hexOf<TypeParam>(data.data(), data.size())) << head;
  }
}

// SHA-1 only: NIST's byte-oriented vectors, a selection covering one and two
// padding blocks.
TEST(Sha1, NistByteOrientedVectors) {
  const auto vectors = dataLines("sha1_nist_bytes.txt");
  ASSERT_GE(vectors.size(), 10u);
  for (const std::string& line : vectors) {
    const auto fields = split(line, ' ');
    ASSERT_EQ(fields.size(), 3u) << line;
    std::vector<std::uint8_t> msg = fromHex(fields[1]);
    msg.resize(static_cast<std::size_t>(std::stoi(fields[0]) / 8));  // Len 0 lists "00"
    EXPECT_EQ(hexOf<VSHA1>(msg.data(), msg.size()), fields[2]) << "Len = " << fields[0];
  }
}

}  // namespace
}  // namespace vexlor
