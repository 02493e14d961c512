// Encrypting and decrypting memory blocks on an engine object.  Every
// encryption calibrates its key derivation for 50 ms, so the cases are few.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/vexlor.h"
#include "support/console_engine.h"
#include "support/container_layout.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes output(const Vexlor& v) { return Bytes(v.outData(), v.outData() + v.outSize()); }

// The salt of a header the program wrote.
Bytes salt(const Bytes& container) {
  return Bytes(container.begin() + testing::kSaltAt, container.begin() + testing::kExtensionLengthAt);
}

// Sizes around one chunk of 30004 bytes, and the largest block of the
// in-memory self test.  Nothing is printed on the way.
TEST(MemoryMode, RoundTripsGiveTheInputBack) {
  testing::ConsoleVexlor v;
  for (int size : {1, 8, 30004, 30005, 100000}) {
    SCOPED_TRACE(size);
    const Bytes plain = testing::randomBytes(static_cast<std::size_t>(size), static_cast<std::uint32_t>(size));
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(v.encryptMemory(plain.data(), size, "kq7 pass"), 0);
    const Bytes container = output(v);
    const int decrypted = v.decryptMemory(container.data(), static_cast<int>(container.size()), "kq7 pass");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(decrypted, 0);
    ASSERT_GE(container.size(), 8u);
    EXPECT_EQ(std::memcmp(container.data(), "VEXLOR/1", 8), 0);
    EXPECT_EQ(v.outSize(), size);
    EXPECT_EQ(output(v), plain);
  }
}

TEST(MemoryMode, EncryptionsOfOneBlockDifferAndNeedTheirPhrase) {
  const Bytes plain = testing::randomBytes(4000, 9);
  testing::ConsoleVexlor v;
  ASSERT_EQ(v.encryptMemory(plain.data(), 4000, "abc"), 0);
  const Bytes first = output(v);
  ASSERT_EQ(v.encryptMemory(plain.data(), 4000, "abc"), 0);
  const Bytes second = output(v);
  EXPECT_NE(first, second);
  EXPECT_NE(salt(first), salt(second));

  ::testing::internal::CaptureStdout();
  for (const char* wrong : {"abd", "ABC", "abc ", ""}) {
    SCOPED_TRACE(wrong);
    EXPECT_NE(v.decryptMemory(first.data(), static_cast<int>(first.size()), wrong), 0);
  }
  ::testing::internal::GetCapturedStdout();
  for (const Bytes& container : {first, second}) {
    ASSERT_EQ(v.decryptMemory(container.data(), static_cast<int>(container.size()), "abc"), 0);
    EXPECT_EQ(output(v), plain);
  }
}

// What a file run would have taken from VEXLOR or the command line is cleared
// by each operation before it starts.
TEST(MemoryMode, EarlierSettingsHaveNoEffect) {
  const Bytes plain = testing::randomBytes(3000, 2);
  testing::ConsoleVexlor v;
  auto preset = [&v] {
    v.settings.keyIterations = 100;
    v.settings.shortNames = 1;
    v.settings.verbose = 1;
    v.names.infile.ext = ".pdf";
    v.settings.function = Function::testInner;
    v.settings.quiet = normalOutput;
  };
  preset();
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(v.encryptMemory(plain.data(), 3000, "settings"), 0);
  const Bytes container = output(v);
  preset();
  const int decrypted = v.decryptMemory(container.data(), static_cast<int>(container.size()), "settings");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "verbose lines printed";
  ASSERT_EQ(decrypted, 0);
  EXPECT_EQ(output(v), plain);
  // The count was calibrated (at least 1500), not the preset 100.
  EXPECT_GE(testing::readU32(container, testing::kIterationsAt), 1500u);
  EXPECT_EQ(testing::readU16(container, testing::kExtensionLengthAt), 0u) << "no extension stored";
}

// Decryption releases the output block before it reads its input, so a
// block inside it is refused; the output of the last run stays as it was.
TEST(MemoryMode, OwnOutputBlockIsRefusedAsInput) {
  const Bytes plain = testing::randomBytes(2000, 4);
  testing::ConsoleVexlor v;
  ASSERT_EQ(v.encryptMemory(plain.data(), 2000, "own"), 0);
  const Bytes container = output(v);
  EXPECT_NE(v.decryptMemory(v.outData(), v.outSize(), "own"), 0);
  EXPECT_NE(v.decryptMemory(v.outData() + 100, 50, "own"), 0);
  EXPECT_NE(v.encryptMemory(v.outData(), v.outSize(), "own"), 0);
  EXPECT_NE(v.encryptMemory(v.outData() + v.outSize() - 1, 1, "own"), 0);
  EXPECT_EQ(output(v), container);
  ASSERT_EQ(v.decryptMemory(container.data(), static_cast<int>(container.size()), "own"), 0);
  EXPECT_EQ(output(v), plain);
}

TEST(MemoryMode, BlocksThatAreNoContainerDoNotDecrypt) {
  const Bytes plain = testing::randomBytes(2000, 6);
  testing::ConsoleVexlor v;
  ASSERT_EQ(v.encryptMemory(plain.data(), 2000, "pw"), 0);
  const Bytes container = output(v);
  struct Case {
    const char* name;
    Bytes block;
  };
  Bytes flipped = container;
  flipped[300] ^= 0x01;
  const Case cases[] = {
      {"plain data", plain},
      {"magic only", Bytes(container.begin(), container.begin() + 8)},
      {"header only", Bytes(container.begin(), container.begin() + testing::kVrndAt)},
      {"last block cut off", Bytes(container.begin(), container.end() - 30)},
      {"one bit changed", flipped},
  };
  ::testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(v.decryptMemory(c.block.data(), static_cast<int>(c.block.size()), "pw"), 0);
  }
  ::testing::internal::GetCapturedStdout();
}

// No block, a negative length or an empty block: refused without a word and
// without falling back to a file run.
TEST(MemoryMode, MissingOrEmptyBlocksAreRefused) {
  const Bytes data = testing::randomBytes(64, 1);
  testing::ConsoleVexlor v;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(v.encryptMemory(nullptr, 0, "pw"), 9);
  EXPECT_EQ(v.decryptMemory(nullptr, 10, "pw"), 9);
  EXPECT_EQ(v.encryptMemory(data.data(), -1, "pw"), 9);
  EXPECT_EQ(v.decryptMemory(data.data(), -64, "pw"), 9);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(v.setMemBlock(data.data(), 2147483647), 9);
  // An empty block has nothing to encrypt, and is no container either.
  ::testing::internal::CaptureStdout();
  EXPECT_NE(v.encryptMemory(data.data(), 0, "pw"), 0);
  EXPECT_NE(v.decryptMemory(data.data(), 0, "pw"), 0);
  ::testing::internal::GetCapturedStdout();
}

// The output block holds the input length plus 1024 bytes and never grows: a
// container that would need more fails instead of writing past it.
TEST(MemoryMode, OutputCapacityIsInputLengthPlus1024) {
  const Bytes data = testing::randomBytes(2000, 8);
  testing::ConsoleVexlor v;
  ASSERT_EQ(v.setMemBlock(data.data(), 500), 0);
  EXPECT_EQ(v.records.memory->memOutCapacity, 1524);
  EXPECT_EQ(v.outSize(), 0);
  EXPECT_EQ(v.writeBuffer(data.data(), 1000), 0);
  EXPECT_EQ(v.writeBuffer(data.data(), 524), 0);
  EXPECT_EQ(v.outSize(), 1524);
  EXPECT_EQ(v.writeBuffer(data.data(), 1), 10);
  v.records.outLen = 1;
  EXPECT_EQ(v.writeBuffer(), 10);
  EXPECT_EQ(v.outSize(), 1524);

  // 34 blocks of overhead pass 1024 bytes.
  const Bytes large = testing::randomBytes(1000000, 3);
  ::testing::internal::CaptureStdout();
  EXPECT_NE(v.encryptMemory(large.data(), static_cast<int>(large.size()), "big"), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_LE(v.outSize(), 1000000 + 1024);
}

}  // namespace
}  // namespace vexlor
