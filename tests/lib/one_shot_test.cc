// The one-shot calls, encryptMemory() and decryptMemory(), as a caller meets
// them: what comes back, what is refused, and that nothing is printed or
// told on the way.  Most cases fix the key derivation's count so that they
// stay quick; one lets it be calibrated as the program does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/collecting_reporter.h"
#include "support/container_layout.h"
#include "support/temp_dir.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::CollectingReporter;

Options quick(Reporter* reporter = nullptr) {
  Options options;
  options.iterations = 100;
  options.reporter = reporter;
  return options;
}

Bytes sealed(const Bytes& plain, const char* phrase, const Options& options) {
  Bytes container;
  const Status s = encryptMemory(plain.data(), plain.size(), phrase, options, &container);
  EXPECT_TRUE(s.ok()) << s.message();
  return container;
}

// The salt of a header the library wrote.
Bytes salt(const Bytes& container) {
  return Bytes(container.begin() + testing::kSaltAt, container.begin() + testing::kExtensionLengthAt);
}

// Sizes around one chunk of 30004 bytes, and the largest block of the
// program's memory self test.  Nothing is printed or told on the way.
TEST(OneShot, RoundTripsGiveTheInputBack) {
  CollectingReporter heard;
  for (int size : {1, 8, 30004, 30005, 100000}) {
    SCOPED_TRACE(size);
    const Bytes plain = testing::randomBytes(static_cast<std::size_t>(size), static_cast<std::uint32_t>(size));
    ::testing::internal::CaptureStdout();
    const Bytes container = sealed(plain, "kq7 pass", quick(&heard));
    Bytes back;
    const Status s = decryptMemory(container.data(), container.size(), "kq7 pass", quick(&heard), &back);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(s.ok()) << s.message();
    ASSERT_GE(container.size(), 8u);
    EXPECT_EQ(std::memcmp(container.data(), "VEXLOR/1", 8), 0);
    EXPECT_EQ(back, plain);
  }
  EXPECT_EQ(heard.told, "");
}

TEST(OneShot, EncryptionsOfOneBlockDifferAndNeedTheirPhrase) {
  const Bytes plain = testing::randomBytes(4000, 9);
  const Bytes first = sealed(plain, "abc", quick());
  const Bytes second = sealed(plain, "abc", quick());
  EXPECT_NE(first, second);
  EXPECT_NE(salt(first), salt(second));

  for (const char* wrong : {"abd", "ABC", "abc ", ""}) {
    SCOPED_TRACE(wrong);
    Bytes back = {1, 2, 3};
    EXPECT_FALSE(decryptMemory(first.data(), first.size(), wrong, quick(), &back).ok());
    EXPECT_TRUE(back.empty()) << "no unverified byte is handed out";
  }
  for (const Bytes& container : {first, second}) {
    Bytes back;
    ASSERT_TRUE(decryptMemory(container.data(), container.size(), "abc", quick(), &back).ok());
    EXPECT_EQ(back, plain);
  }
}

// Options left at their defaults: the count is calibrated as the program's
// is (at least 1500), no extension is stored, and no diagnostic line is told.
TEST(OneShot, DefaultOptionsCalibrateAndStoreNoExtension) {
  const Bytes plain = testing::randomBytes(3000, 2);
  CollectingReporter heard;
  Options options;
  options.reporter = &heard;
  ::testing::internal::CaptureStdout();
  const Bytes container = sealed(plain, "settings", options);
  Bytes back;
  const Status s = decryptMemory(container.data(), container.size(), "settings", options, &back);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "verbose lines printed";
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(back, plain);
  EXPECT_TRUE(heard.lines.empty());
  EXPECT_EQ(heard.messages, "");
  EXPECT_GE(testing::readU32(container, testing::kIterationsAt), 1500u);
  EXPECT_EQ(testing::readU16(container, testing::kExtensionLengthAt), 0u) << "no extension stored";
}

// A fixed count that a file run at normal output tells ("hashed 2000
// iterations in ..."): the library's calls tell nothing of the derivation,
// neither sealing nor opening, and print nothing.
TEST(OneShot, KeyDerivationIsNeverTold) {
  const Bytes plain = testing::randomBytes(100, 4);
  CollectingReporter heard;
  Options options;
  options.iterations = 2000;
  options.reporter = &heard;
  ::testing::internal::CaptureStdout();
  const Bytes container = sealed(plain, "abc", options);
  Bytes back;
  const Status s = decryptMemory(container.data(), container.size(), "abc", options, &back);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(back, plain);
  EXPECT_EQ(testing::readU32(container, testing::kIterationsAt), 2000u);
  EXPECT_EQ(heard.told, "");
  EXPECT_TRUE(heard.lines.empty());
}

TEST(OneShot, BlocksThatAreNoContainerDoNotDecrypt) {
  const Bytes plain = testing::randomBytes(2000, 6);
  const Bytes container = sealed(plain, "pw", quick());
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
      {"empty", Bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes back;
    EXPECT_FALSE(decryptMemory(c.block.data(), c.block.size(), "pw", quick(), &back).ok());
    EXPECT_TRUE(back.empty());
  }
}

// No block behind a length, or nowhere to put the result: refused as a bad
// argument, without a word.
TEST(OneShot, MissingBlocksAreBadArguments) {
  const Bytes data = testing::randomBytes(64, 1);
  CollectingReporter heard;
  Bytes out;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(encryptMemory(nullptr, 10, "pw", quick(&heard), &out).code(), Code::badArgument);
  EXPECT_EQ(decryptMemory(nullptr, 10, "pw", quick(&heard), &out).code(), Code::badArgument);
  EXPECT_EQ(encryptMemory(data.data(), data.size(), "pw", quick(&heard), nullptr).code(), Code::badArgument);
  EXPECT_EQ(decryptMemory(data.data(), data.size(), "pw", quick(&heard), nullptr).code(), Code::badArgument);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(heard.told, "");
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace vexlor
