#include "crypto/vc4.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

using testing::fromHex;
using testing::split;
using testing::toHex;

struct KeyVectors {
  std::vector<std::uint8_t> key;
  std::map<std::size_t, std::string> streamAt;  // offset -> 16 keystream bytes in hex
};

std::vector<KeyVectors> rfc6229() {
  std::vector<KeyVectors> out;
  for (const std::string& line : testing::dataLines("rc4_rfc6229.txt")) {
    const auto fields = split(line, ' ');
    if (fields[0] == "key") {
      out.push_back({fromHex(fields[1]), {}});
    } else {
      out.back().streamAt[std::stoul(fields[0], nullptr, 16)] = fields[1];
    }
  }
  return out;
}

std::vector<std::uint8_t> keystream(VC4& c, std::size_t n) {
  std::vector<std::uint8_t> z(n, 0);
  c.encrypt(z.data(), static_cast<int>(n));
  return z;
}

TEST(Vc4, Rfc6229KeystreamsFor128BitKeys) {
  const auto vectors = rfc6229();
  ASSERT_EQ(vectors.size(), 2u);
  for (const KeyVectors& v : vectors) {
    ASSERT_EQ(v.key.size(), 16u);
    VC4 c;
    c.setKey(v.key.data());
    const auto z = keystream(c, 4112);
    for (const auto& [offset, hex] : v.streamAt) {
      EXPECT_EQ(toHex(z.data() + offset, 16), hex) << "key " << toHex(v.key) << " offset " << offset;
    }
  }
}

TEST(Vc4, SplitProcessingContinuesTheStream) {
  const auto key = fromHex("0102030405060708090a0b0c0d0e0f10");
  const auto data = testing::randomBytes(1000, 3);
  VC4 whole;
  whole.setKey(key.data());
  auto a = data;
  whole.encrypt(a.data(), 1000);

  VC4 pieces;
  pieces.setKey(key.data());
  auto b = data;
  pieces.encrypt(b.data(), 0);  // a length of 0 changes nothing
  pieces.encrypt(b.data(), 1);
  pieces.decrypt(b.data() + 1, 499);  // the same operation for a stream cipher
  pieces.encrypt(b.data() + 500, 500);
  EXPECT_EQ(a, b);

  VC4 back;
  back.setKey(key.data());
  back.decrypt(a.data(), 1000);
  EXPECT_EQ(a, data);
}

// Containers depend on it: a second setKey keeps i and j from the first
// stream, so the result differs from a fresh object keyed alike, and a reader
// reproduces it only by the same sequence.
TEST(Vc4, RekeyingKeepsTheStreamIndices) {
  const auto first = fromHex("0102030405060708090a0b0c0d0e0f10");
  const auto second = fromHex("ebb46227c6cc8b37641910833222772a");

  VC4 writer;
  writer.setKey(first.data());
  keystream(writer, 152);
  const std::uint8_t i = writer.indexI(), j = writer.indexJ();
  EXPECT_EQ(i, 152);
  writer.setKey(second.data());
  EXPECT_EQ(writer.indexI(), i);
  EXPECT_EQ(writer.indexJ(), j);
  const auto carried = keystream(writer, 64);

  VC4 fresh;
  fresh.setKey(second.data());
  EXPECT_NE(keystream(fresh, 64), carried);

  VC4 reader;
  reader.setKey(first.data());
  keystream(reader, 152);
  reader.setKey(second.data());
  EXPECT_EQ(keystream(reader, 64), carried);
}

// A copy goes on from the same place of the same stream, past a re-keying
// and across the wide loop's threshold, and leaves the original alone.
TEST(Vc4, ACloneContinuesTheStream) {
  const auto key = fromHex("0102030405060708090a0b0c0d0e0f10");
  const auto second = fromHex("ebb46227c6cc8b37641910833222772a");
  VC4 original;
  original.setKey(key.data());
  keystream(original, 152);
  original.setKey(second.data());
  keystream(original, 1001);
  const std::unique_ptr<VSymmetricCipher> copy = original.clone();
  ASSERT_NE(copy, nullptr);
  std::vector<std::uint8_t> fromCopy(70000, 0);
  copy->encrypt(fromCopy.data(), static_cast<int>(fromCopy.size()));
  EXPECT_EQ(keystream(original, 70000), fromCopy);
}

TEST(Vc4, CipherInterfaceDefaults) {
  VC4 c;
  EXPECT_TRUE(c.isStreamCipher());
  EXPECT_EQ(c.blockLength(), 1);
  EXPECT_EQ(c.keyLength(), 16);
  c.setMode(CBC);
  const std::uint8_t vector[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  c.setCBCInitVector(vector);  // reads one byte; no effect on the stream
  const auto key = fromHex("0102030405060708090a0b0c0d0e0f10");
  c.setKey(key.data());
  EXPECT_EQ(toHex(keystream(c, 16)), "9ac7cc9a609d1ef7b2932899cde41b97");
}

}  // namespace
}  // namespace vexlor
