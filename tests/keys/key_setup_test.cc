// The cipher and its two keys: which secret and count each phase uses, what
// reaches the cipher, what is stored in a container, and what never shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cli/vexlor.h"
#include "crypto/vc4.h"
#include "support/console_engine.h"
#include "support/container_layout.h"
#include "support/outer_digests.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

using testing::kIterationsAt;
using testing::kSaltAt;
using testing::readFile;
using testing::readU32;
using testing::runVexlor;
using testing::TempDir;
using testing::toHex;
using testing::writeFile;
using testing::writeText;

std::string keyHex(Vexlor& v, const std::vector<std::uint8_t>& secret, std::int32_t count) {
  std::uint8_t out[32] = {};
  std::int32_t n = count;
  const int quiet = v.settings.quiet;
  v.settings.quiet = quietOutput;
  EXPECT_EQ(v.keyFromSecret(secret.data(), static_cast<int>(secret.size()), out, 32, &n, count, 0), 0);
  v.settings.quiet = quiet;
  return toHex(out, 32);
}

std::vector<std::uint8_t> bytesOf(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::vector<std::uint8_t> phraseAndSalt(const std::string& phrase, const std::uint8_t* salt, int n) {
  auto secret = bytesOf(phrase);
  secret.insert(secret.end(), salt, salt + n);
  return secret;
}

bool allZero(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// The engine's cipher runs the plain RC4 stream of `key` (a new cipher keyed
// once starts at indices 0).
void expectCipherKeyedWith(Vexlor& v, const std::uint8_t* key) {
  std::uint8_t fromEngine[64] = {}, reference[64] = {};
  v.cipher()->encrypt(fromEngine, sizeof fromEngine);
  VC4 rc4;
  rc4.setKey(key);
  rc4.encrypt(reference, sizeof reference);
  EXPECT_EQ(toHex(fromEngine, 64), toHex(reference, 64));
}

// --- createCipher -----------------------------------------------------------------

TEST(CreateCipher, OnlyAlgorithmTwoMakesACipher) {
  for (int algorithm : {0, 1, 3, -2, 0x10002}) {
    testing::ConsoleVexlor v;
    v.settings.algorithm = algorithm;
    EXPECT_EQ(v.createCipher(), 1) << algorithm;
    EXPECT_EQ(v.cipher(), nullptr) << algorithm;
  }
  testing::ConsoleVexlor v;
  v.settings.algorithm = algorithmVc4;
  ASSERT_EQ(v.createCipher(), 0);
  ASSERT_NE(v.cipher(), nullptr);
  EXPECT_EQ(v.cipher()->keyLength(), 16);
}

// --- phase 1 ---------------------------------------------------------------------

class Phase1 : public ::testing::Test {
 protected:
  void SetUp() override {
    v.rg()->seed();
    v.settings.algorithm = algorithmVc4;
    v.secrets.key = phrase;
    ASSERT_EQ(v.createCipher(), 0);
  }
  const char* phrase = "open sesame";
  testing::ConsoleVexlor v;
};

TEST_F(Phase1, EncryptionWithAPresetCountRunsExactlyThatCount) {
  v.settings.function = Function::encrypt;
  v.settings.keyIterations = 1000;
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(v.setPhase1Keys(0), 0);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("hashing... (1000) \r"), std::string::npos) << printed;
  EXPECT_NE(printed.find("hashed 1000 iterations in "), std::string::npos) << printed;
  EXPECT_EQ(v.settings.keyIterations, 1000);

  EXPECT_FALSE(allZero(v.header.salt, 16));
  EXPECT_TRUE(allZero(v.header.salt + 16, sizeof v.header.salt - 16)) << "only saltLen bytes are drawn";
  EXPECT_EQ(toHex(v.secrets.phase1Key, 32), keyHex(v, phraseAndSalt(phrase, v.header.salt, 16), 1000));
  EXPECT_EQ(toHex(v.secrets.phase1IV, 8), toHex(v.secrets.phase1Key + 24, 8));
  EXPECT_TRUE(allZero(v.secrets.secretBuf, sizeof v.secrets.secretBuf));
  EXPECT_EQ(v.cipher()->mode(), CBC);
  expectCipherKeyedWith(v, v.secrets.phase1Key);
}

TEST_F(Phase1, SaltLengthFollowsTheField) {
  v.settings.function = Function::encrypt;
  v.settings.keyIterations = 100;
  v.header.saltLen = 40;
  v.settings.quiet = quietOutput;
  ASSERT_EQ(v.setPhase1Keys(0), 0);
  EXPECT_FALSE(allZero(v.header.salt + 24, 16));
  EXPECT_TRUE(allZero(v.header.salt + 40, sizeof v.header.salt - 40));
  EXPECT_EQ(toHex(v.secrets.phase1Key, 32), keyHex(v, phraseAndSalt(phrase, v.header.salt, 40), 100));
}

TEST_F(Phase1, EachEncryptionDrawsANewSaltAndKey) {
  v.settings.function = Function::encrypt;
  v.settings.quiet = quietOutput;
  v.settings.keyIterations = 100;
  ASSERT_EQ(v.setPhase1Keys(0), 0);
  const std::string salt1 = toHex(v.header.salt, 16), key1 = toHex(v.secrets.phase1Key, 32);
  v.settings.keyIterations = 100;
  ASSERT_EQ(v.setPhase1Keys(0), 0);
  EXPECT_NE(toHex(v.header.salt, 16), salt1);
  EXPECT_NE(toHex(v.secrets.phase1Key, 32), key1);
}

// Version 0x107 headers carry a salt that goes into the secret; 0x105 and
// 0x106 ones have none, and their keys come from the phrase alone.
TEST_F(Phase1, DecryptionSecretDependsOnTheHeaderVersion) {
  struct Case {
    int version;
    bool salted;
  } cases[] = {{0x105, false}, {0x106, false}, {0x107, true}};
  for (const Case& c : cases) {
    for (std::uint8_t fill : {0x00, 0x5A}) {
      v.settings.function = Function::decrypt;
      v.settings.quiet = quietOutput;
      v.header.headerVersion = c.version;
      v.header.headerKeyIterations = 150;
      v.settings.keyIterations = 0;
      v.header.saltLen = 16;
      std::memset(v.header.salt, fill, sizeof v.header.salt);
      ASSERT_EQ(v.setPhase1Keys(0), 0) << c.version;
      const auto secret = c.salted ? phraseAndSalt(phrase, v.header.salt, 16) : bytesOf(phrase);
      EXPECT_EQ(toHex(v.secrets.phase1Key, 32), keyHex(v, secret, 150)) << std::hex << c.version;
      EXPECT_EQ(v.settings.keyIterations, 150);
      EXPECT_EQ(toHex(v.header.salt, 4), toHex(std::vector<std::uint8_t>(4, fill)))
          << "decryption keeps the stored salt";
      EXPECT_TRUE(allZero(v.secrets.secretBuf, sizeof v.secrets.secretBuf));
    }
  }
}

// The decrypting side ignores any preset count: the header's count rules.
TEST_F(Phase1, DecryptionIgnoresAPresetCount) {
  v.settings.function = Function::decrypt;
  v.settings.quiet = quietOutput;
  v.header.headerVersion = 0x107;
  v.header.headerKeyIterations = 120;
  v.settings.keyIterations = 5000;
  ASSERT_EQ(v.setPhase1Keys(0), 0);
  EXPECT_EQ(v.settings.keyIterations, 120);
}

TEST_F(Phase1, ABadStoredCountFailsWithAMessage) {
  for (std::int32_t count : {0, -1, INT32_MIN}) {
    testing::ConsoleVexlor w;
    w.settings.algorithm = algorithmVc4;
    ASSERT_EQ(w.createCipher(), 0);
    w.secrets.key = phrase;
    w.header.headerVersion = 0x107;
    w.header.headerKeyIterations = count;
    std::memset(w.header.salt, 7, 16);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(w.setPhase1Keys(0), 110) << count;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "cannot setup keys\n");
    EXPECT_TRUE(allZero(w.secrets.phase1Key, 32));
    EXPECT_TRUE(allZero(w.secrets.secretBuf, sizeof w.secrets.secretBuf));
  }
}

// Outer tests and hashing need no key: no salt is drawn, nothing derived.
TEST_F(Phase1, OuterTestAndHashingSetNoKey) {
  for (Function function : {Function::testOuter, Function::digestMd5, Function::digestMd5Listing}) {
    v.settings.function = function;
    v.settings.keyIterations = 0;
    v.header.headerKeyIterations = 100;
    std::memset(v.header.salt, 0, sizeof v.header.salt);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(v.setPhase1Keys(0), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(allZero(v.header.salt, sizeof v.header.salt));
    EXPECT_TRUE(allZero(v.secrets.phase1Key, 32));
    EXPECT_EQ(v.settings.keyIterations, 0);
  }
}

// Without a preset the count is calibrated; 1 ms is over long before 1500
// iterations are done, so the minimum count ends it.
TEST_F(Phase1, AutomaticCountIsAtLeastTheMinimum) {
  v.settings.function = Function::encrypt;
  v.settings.quiet = quietOutput;
  ASSERT_EQ(v.setPhase1Keys(1), 0);
  EXPECT_GE(v.settings.keyIterations, 1500);
  EXPECT_LE(v.settings.keyIterations, 500000);
  EXPECT_EQ(toHex(v.secrets.phase1Key, 32), keyHex(v, phraseAndSalt(phrase, v.header.salt, 16), v.settings.keyIterations));
}

// --- phase 2 ---------------------------------------------------------------------

TEST(Phase2, KeyIsOneIterationOverTheRecordMaterial) {
  testing::ConsoleVexlor v;
  v.settings.algorithm = algorithmVc4;
  ASSERT_EQ(v.createCipher(), 0);
  std::vector<std::uint8_t> material(132);
  for (int i = 0; i < 132; ++i) material[i] = static_cast<std::uint8_t>(i * 37 + 11);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(v.setPhase2Keys(material.data(), 132), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(toHex(v.secrets.phase2Key, 32), keyHex(v, material, 1));
  EXPECT_EQ(toHex(v.secrets.phase2IV, 8), toHex(v.secrets.phase2Key + 24, 8));
  expectCipherKeyedWith(v, v.secrets.phase2Key);
}

// --- through the program ------------------------------------------------------------

class KeySetupRun : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return dir.file(name); }

  std::vector<std::uint8_t> encrypt(const std::string& out, const std::string& env,
                                    std::string* printed = nullptr) {
    testing::RunOptions o;
    if (!env.empty()) o.env["VEXLOR"] = env;
    const auto r = runVexlor({"-e", "-k", phrase, file("plain.txt"), file(out)}, o);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    if (printed) *printed = r.out;
    return readFile(file(out));
  }

  void SetUp() override { writeText(file("plain.txt"), "a plain text of some length\n"); }

  TempDir dir;
  std::string phrase = "tiger lily";
};

TEST_F(KeySetupRun, PresetCountIsRunAndStored) {
  std::string printed;
  const auto first = encrypt("a.vlk", "keyiter:1000", &printed);
  EXPECT_NE(printed.find("hashed 1000 iterations in "), std::string::npos) << printed;
  ASSERT_GT(first.size(), testing::kVrndAt);
  EXPECT_EQ(readU32(first, kIterationsAt), 1000u);

  const auto second = encrypt("b.vlk", "keyiter:1000");
  ASSERT_GT(second.size(), testing::kVrndAt);
  EXPECT_EQ(readU32(second, kIterationsAt), 1000u);
  EXPECT_NE(toHex(first.data() + kSaltAt, 16), toHex(second.data() + kSaltAt, 16))
      << "the same phrase must not give the same salt twice";
}

TEST_F(KeySetupRun, AutomaticCountIsCalibratedAndStored) {
  std::string printed;
  const auto c = encrypt("a.vlk", "", &printed);
  ASSERT_GT(c.size(), testing::kVrndAt);
  const std::uint32_t stored = readU32(c, kIterationsAt);
  EXPECT_GE(stored, 1500u);
  EXPECT_LE(stored, 500000u);
  EXPECT_NE(printed.find("hashed " + std::to_string(stored) + " iterations in "), std::string::npos)
      << printed;
}

TEST_F(KeySetupRun, ContainerWithABadCountIsRefused) {
  const auto good = encrypt("good.vlk", "keyiter:100");
  for (std::uint32_t count : {0u, 0xFFFFFFFFu}) {
    auto bad = good;
    testing::putU32(bad, kIterationsAt, count);
    ASSERT_TRUE(testing::repairHeaderDigest(bad));
    writeFile(file("bad.vlk"), bad);

    const auto r = runVexlor({"-d", "-k", phrase, file("bad.vlk"), file("out.txt")});
    EXPECT_EQ(r.exitCode, 1) << count;
    EXPECT_NE(r.out.find("cannot setup keys\n"), std::string::npos) << r.out;
    EXPECT_FALSE(testing::fileExists(file("out.txt")));
  }
}

TEST_F(KeySetupRun, OverlongPhraseIsRefusedBeforeAnythingIsWritten) {
  // 400 bytes of secret buffer hold the phrase and the 16 salt bytes.
  const std::string longest(384, 'p');
  testing::RunOptions o;
  o.env["VEXLOR"] = "keyiter:100";
  auto r = runVexlor({"-e", "-k", longest, file("plain.txt"), file("ok.vlk")}, o);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  r = runVexlor({"-d", "-k", longest, file("ok.vlk"), file("back.txt")}, o);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(testing::readText(file("back.txt")), "a plain text of some length\n");

  r = runVexlor({"-e", "-k", longest + "p", file("plain.txt"), file("long.vlk")}, o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("pass phrase is too long"), std::string::npos) << r.out;
  EXPECT_FALSE(testing::fileExists(file("long.vlk")));
}

// Verbose runs dump salts and records, but never a key or a vector.
TEST_F(KeySetupRun, VerboseOutputNeverShowsKeyMaterial) {
  std::string encrypted;
  const auto c = encrypt("a.vlk", "verbose,keyiter:100", &encrypted);
  constexpr std::size_t kVrndBody = testing::kVrndAt + testing::kVrndBodyAt;
  ASSERT_GT(c.size(), kVrndBody + testing::kVrndBodyLength);

  // Rebuild both keys from what the container and the phrase give away.
  testing::ConsoleVexlor v;
  const auto secret = phraseAndSalt(phrase, c.data() + kSaltAt, 16);
  std::uint8_t phase1[32];
  std::int32_t n = 100;
  v.settings.quiet = quietOutput;
  ASSERT_EQ(v.keyFromSecret(secret.data(), static_cast<int>(secret.size()), phase1, 32, &n, 100, 0), 0);
  std::vector<std::uint8_t> body(c.begin() + kVrndBody, c.begin() + kVrndBody + testing::kVrndBodyLength);
  VC4 rc4;
  rc4.setKey(phase1);
  rc4.decrypt(body.data(), static_cast<int>(body.size()));
  std::uint8_t phase2[32];
  n = 1;
  ASSERT_EQ(v.keyFromSecret(body.data(), testing::kVrndMaterialLength, phase2, 32, &n, 1, 0), 0);

  testing::RunOptions o;
  o.env["VEXLOR"] = "verbose";
  const auto dec = runVexlor({"-d", "-k", phrase, file("a.vlk"), file("back.txt")}, o);
  ASSERT_EQ(dec.exitCode, 0) << dec.out;
  const auto inner = runVexlor({"-T", "-k", phrase, file("a.vlk")}, o);
  ASSERT_EQ(inner.exitCode, 0) << inner.out;
  ASSERT_NE(dec.out.find("infile.fullname"), std::string::npos) << "verbose is on";

  struct Secret {
    const char* name;
    const std::uint8_t* bytes;
    std::size_t n;
  } secrets[] = {
      {"phase-1 key", phase1, 16},         {"phase-1 key tail", phase1 + 16, 16},
      {"phase-1 vector", phase1 + 24, 8},  {"phase-2 key", phase2, 16},
      {"phase-2 key tail", phase2 + 16, 16}, {"phase-2 vector", phase2 + 24, 8},
      {"key material", body.data(), 16},
  };
  for (const std::string* out : std::vector<const std::string*>{&encrypted, &dec.out, &inner.out}) {
    std::string upper = *out;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    for (const Secret& s : secrets) {
      std::string hex = toHex(s.bytes, s.n);
      std::transform(hex.begin(), hex.end(), hex.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
      EXPECT_EQ(upper.find(hex), std::string::npos) << s.name << " shown in:\n" << *out;
    }
    EXPECT_EQ(out->find(phrase), std::string::npos) << *out;
  }
}

}  // namespace
}  // namespace vexlor
