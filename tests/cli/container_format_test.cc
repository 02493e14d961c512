// What the program writes, read back by the independent reader of the test
// support: header fields, digests, the inner hash that skips its own bytes,
// the keystream carried over the phase-2 keying and across blocks, the EOF
// flag on the last block only, and the size of the whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/container_layout.h"
#include "support/container_reader.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::readContainer;
using testing::ReadContainer;
using testing::readFile;
using testing::RunOptions;
using testing::runVexlor;
using testing::TempDir;

const char* const kPhrase = "format test phrase";

// Encrypts `data` stored as dir/name and returns the container's bytes.
std::vector<std::uint8_t> encryptAs(const TempDir& dir, const std::string& name,
                                    const std::vector<std::uint8_t>& data,
                                    const std::string& settings) {
  testing::writeFile(dir.file(name), data);
  RunOptions options;
  options.cwd = dir.path();
  options.env["VEXLOR"] = settings;
  const auto r = runVexlor({"-e", "-f", "-k", kPhrase, name, "out.vlk"}, options);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return readFile(dir.file("out.vlk"));
}

TEST(ContainerFormat, WrittenContainersReadBackIndependently) {
  struct Case {
    std::string name;
    std::size_t size;
    bool shortNames;
    std::size_t headerBodyLength;
    std::string extension;
    std::vector<std::size_t> blocks;
    std::vector<std::size_t> gaps;
    std::size_t containerSize;
  };
  const std::vector<Case> cases = {
      {"one.bin", 1, false, 28, "", {1}, {3}, 292},
      {"four.bin", 4, false, 28, "", {4}, {0}, 292},
      {"five.bin", 5, false, 28, "", {5}, {7}, 300},
      {"full.bin", 30004, false, 28, "", {30004}, {0}, 30004 + 288},
      {"two.bin", 30005, false, 28, "", {30004, 1}, {0, 3}, 30005 + 343},
      {"three.bin", 60009, false, 28, "", {30004, 30004, 1}, {0, 0, 3}, 60404},
      {"report.txt", 100, true, 32, ".txt", {100}, {0}, 64 + 176 + 152},
      {"a.tar.gz", 10, true, 35, ".tar.gz", {10}, {2}, 67 + 176 + 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto data = testing::randomBytes(c.size, static_cast<std::uint32_t>(c.size));
    const auto bytes = encryptAs(dir, c.name, data, c.shortNames ? "keyiter:100,shortnames" : "keyiter:100");
    EXPECT_EQ(bytes.size(), c.containerSize);

    const ReadContainer r = readContainer(bytes, kPhrase);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.headerBodyLength, c.headerBodyLength);
    EXPECT_EQ(r.version, 0x107);
    EXPECT_EQ(r.algorithm, 2);
    EXPECT_EQ(r.iterations, 100u);
    EXPECT_EQ(r.salt.size(), 16u);
    EXPECT_EQ(r.extension, c.extension);
    ASSERT_EQ(r.blocks.size(), c.blocks.size());
    for (std::size_t k = 0; k < r.blocks.size(); ++k) {
      EXPECT_EQ(r.blocks[k].n, c.blocks[k]) << "block " << k;
      EXPECT_EQ(r.blocks[k].gap, c.gaps[k]) << "block " << k;
      EXPECT_EQ(r.blocks[k].eof, k + 1 == r.blocks.size()) << "block " << k;
    }
    EXPECT_EQ(r.plain, data);
  }
}

// Each record is assembled where the previous one was, without clearing
// the buffer in between: behind a short last record lie the bytes of the
// full one before it.  The filler and the EOF field must be fresh draws,
// neither that record's plain text, nor its stored bytes, nor zeros.
TEST(ContainerFormat, FillerBehindAShortRecordIsNothingTheRecordBeforeLeft) {
  constexpr std::size_t kChunk = 30004;
  for (std::size_t tail : {1u, 5u, 10u, 13u, 1000u}) {
    SCOPED_TRACE("last record of " + std::to_string(tail) + " bytes");
    TempDir dir;
    std::vector<std::uint8_t> data(2 * kChunk, 0xEE);
    const auto rest = testing::randomBytes(tail, static_cast<std::uint32_t>(tail));
    data.insert(data.end(), rest.begin(), rest.end());
    const auto bytes = encryptAs(dir, "stale.bin", data, "keyiter:100");
    const ReadContainer r = readContainer(bytes, kPhrase);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.blocks.size(), 3u);
    EXPECT_EQ(r.plain, data);
    const testing::ReadBlock& last = r.blocks[2];
    const testing::ReadBlock& before = r.blocks[1];
    const std::vector<std::uint8_t>& drawn = last.filler;
    ASSERT_EQ(drawn.size(), last.gap + 8);
    const auto at = static_cast<std::ptrdiff_t>(before.offset + testing::blockGapAt(tail));
    const std::vector<std::uint8_t> storedBefore(bytes.begin() + at,
                                                 bytes.begin() + at + static_cast<std::ptrdiff_t>(drawn.size()));
    // Random draws agree with any given bytes in one place of 256; a byte
    // left over (all but the flag byte, say) makes most of them agree.
    const auto agreeing = [&drawn](const std::vector<std::uint8_t>& other) {
      std::size_t same = 0;
      for (std::size_t k = 0; k < drawn.size(); ++k) same += drawn[k] == other[k] ? 1 : 0;
      return same;
    };
    EXPECT_LT(agreeing(storedBefore), drawn.size() / 2) << "the stored bytes of the record before";
    EXPECT_LT(agreeing(std::vector<std::uint8_t>(drawn.size(), 0xEE)), drawn.size() / 2) << "its plain text";
    EXPECT_LT(agreeing(std::vector<std::uint8_t>(drawn.size(), 0)), drawn.size() / 2) << "zeros";
  }
}

TEST(ContainerFormat, EveryContainerHasItsOwnSaltAndKeys) {
  TempDir dir;
  const auto data = testing::randomBytes(500, 9);
  const auto first = encryptAs(dir, "in.bin", data, "keyiter:100");
  const auto second = encryptAs(dir, "in.bin", data, "keyiter:100");
  ASSERT_EQ(first.size(), second.size());
  const ReadContainer a = readContainer(first, kPhrase);
  const ReadContainer b = readContainer(second, kPhrase);
  EXPECT_EQ(a.error, "");
  EXPECT_EQ(b.error, "");
  EXPECT_NE(a.salt, b.salt);
  EXPECT_NE(a.phase1Key, b.phase1Key);
  EXPECT_NE(a.phase2Key, b.phase2Key);
  // Same plain text, different streams: the stored block bytes agree only
  // where chance has it.
  const std::size_t block = a.blocks.at(0).offset;
  int same = 0;
  for (std::size_t k = block + 8; k < first.size(); ++k) same += first[k] == second[k];
  EXPECT_LT(same, 20);
}

}  // namespace
}  // namespace vexlor
