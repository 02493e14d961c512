// The cipher and its two keys: which secret and count each phase uses, what
// reaches the cipher, what is stored in a container, and what never shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/vexlor.h"
#include "crypto/vc4.h"
#include "stream/key_setup.h"
#include "support/collecting_reporter.h"
#include "support/container_builder.h"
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

std::vector<std::uint8_t> bytesOf(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The expected key comes from the test support's own derivation call, not from the key setup under
// test. All 32 bytes are compared because the last 8 also serve as the vector.
std::string keyHex(const std::vector<std::uint8_t>& secret, std::int32_t count) {
  return toHex(testing::deriveKeyMaterial(secret, count).data(), 32);
}

// The salt goes directly behind the phrase, with no separator or length between them. "open
// sesame" with 16 salt bytes gives a secret of 11 + 16 = 27 bytes.
std::vector<std::uint8_t> phraseAndSalt(const std::string& phrase, const std::uint8_t* salt, int n) {
  auto secret = bytesOf(phrase);
  secret.insert(secret.end(), salt, salt + n);
  return secret;
}

bool allZero(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// The cipher runs the plain RC4 stream of `key` (a new cipher keyed once
// starts at indices 0).
void expectCipherKeyedWith(VSymmetricCipher& cipher, const std::uint8_t* key) {
  // Encrypting zeros brings out the bare key stream, since RC4 XORs the stream into the data. The
  // call also moves the cipher on by 64 bytes, so a second check on the same cipher would no
  // longer line up with a fresh reference.
  std::uint8_t keyed[64] = {}, reference[64] = {};
  cipher.encrypt(keyed, sizeof keyed);
  VC4 rc4;
  rc4.setKey(key);
  rc4.encrypt(reference, sizeof reference);
  EXPECT_EQ(toHex(keyed, 64), toHex(reference, 64));
}

// --- the cipher ------------------------------------------------------------------

TEST(MakeCipher, OnlyAlgorithmTwoMakesACipher) {
  // 0x10002 carries 2 in its low 16 bits, so a selector cut down to 16 bits would wrongly match
  // it; -2 does the same for a lost sign.
  for (int algorithm : {0, 1, 3, -2, 0x10002}) {
    EXPECT_EQ(makeCipher(algorithm), nullptr) << algorithm;
  }
  const auto cipher = makeCipher(algorithmVc4);
  ASSERT_NE(cipher, nullptr);
  EXPECT_EQ(cipher->keyLength(), 16);
}

// --- the counts --------------------------------------------------------------------

// A new container runs a preset count exactly, or calibrates between the
// automatic bounds; a container read repeats its stored count, whatever
// was preset.
TEST(IterationPlans, PresetCalibratedAndStored) {
  // A budget of 0 marks an untimed plan that runs its count exactly. With a budget above 0 the
  // count is the minimum and the maximum is the ceiling: encryptionPlan(0, 50) gives 1500, 500000
  // and 50. In encryptionPlan(5000, 50) the preset wins and the 50 ms are dropped.
  struct Case {
    const char* name;
    IterationPlan plan;
    std::int32_t iterations, maximum, budget;
  } cases[] = {
      {"preset", encryptionPlan(1000, 0), 1000, 1000, 0},
      {"preset beside a minimum time", encryptionPlan(5000, 50), 5000, 5000, 0},
      {"calibrated", encryptionPlan(0, 0), 1500, 500000, 500},
      {"calibrated for 50 ms", encryptionPlan(0, 50), 1500, 500000, 50},
      {"stored", storedPlan(120), 120, 120, 0},
      {"stored zero", storedPlan(0), 0, 0, 0},
  };
  // A stored 0 passes through the plan unchanged; it is setupPhase1Key that refuses it, with 110.
  for (const Case& c : cases) {
    EXPECT_EQ(c.plan.iterations, c.iterations) << c.name;
    EXPECT_EQ(c.plan.maximum, c.maximum) << c.name;
    EXPECT_EQ(c.plan.budget, c.budget) << c.name;
  }
}

// --- phase 1 ---------------------------------------------------------------------

class Phase1 : public ::testing::Test {
 protected:
  // The factor 29 is odd, so the 64 salt bytes are all different modulo 256 (salt[0] is 3, salt[9]
  // is 264 - 256 = 8). A salt taken from the wrong offset or at the wrong length therefore changes
  // the secret.
  void SetUp() override {
    settings.reporter = &heard;
    ASSERT_NE(cipher, nullptr);
    for (std::size_t i = 0; i < sizeof salt; ++i) salt[i] = static_cast<std::uint8_t>(i * 29 + 3);
  }
  // The result points into the fixture's phrase and salt instead of owning copies, so a later
  // change to the salt array is seen through it.
  Phase1Input input(int saltLength, bool salted = true, bool chatty = false) const {
    Phase1Input in;
    in.phrase = reinterpret_cast<const std::uint8_t*>(phrase.data());
    in.phraseLength = phrase.size();
    in.salt = salt;
    in.saltLength = saltLength;
    in.salted = salted;
    in.chatty = chatty;
    return in;
  }
  // Call this after a successful setup and once per keyed cipher, because the last check uses up
  // key stream. The vector is the tail of the same 32 bytes, 24 to 31, and the buffer that held
  // phrase and salt must be wiped by then.
  void expectKeyedWithPhase1() {
    EXPECT_EQ(toHex(secrets.phase1IV, 8), toHex(secrets.phase1Key + 24, 8));
    EXPECT_TRUE(allZero(secrets.secretBuf, sizeof secrets.secretBuf));
    EXPECT_EQ(cipher->mode(), CBC);
    expectCipherKeyedWith(*cipher, secrets.phase1Key);
  }

  const std::string phrase = "open sesame";
  std::uint8_t salt[64] = {};
  // Declared before the settings that point to it, so it is destroyed after them.
  testing::CollectingReporter heard;
  Settings settings;
  Secrets secrets;
  std::unique_ptr<VSymmetricCipher> cipher = makeCipher(algorithmVc4);
};

TEST_F(Phase1, APresetCountRunsExactlyThatCountOverPhraseAndSalt) {
  IterationPlan plan = encryptionPlan(1000, 0);
  // Chatty is on here, and the count of 1000 is just enough for one progress line, as these come
  // at every thousandth iteration.
  ASSERT_EQ(setupPhase1Key(settings, input(16, true, true), &plan, secrets, *cipher), 0);
  EXPECT_NE(heard.messages.find("hashing... (1000) \r"), std::string::npos) << heard.messages;
  EXPECT_NE(heard.messages.find("hashed 1000 iterations in "), std::string::npos) << heard.messages;
  EXPECT_EQ(plan.iterations, 1000);
  EXPECT_EQ(toHex(secrets.phase1Key, 32), keyHex(phraseAndSalt(phrase, salt, 16), 1000));
  expectKeyedWithPhase1();
}

// Only the salt's length in bytes goes into the secret, behind the phrase.
TEST_F(Phase1, SaltLengthFollowsTheField) {
  // Both lengths lie within the 64-byte salt array and give secrets of 27 and 51 bytes, so a setup
  // that assumed 16 salt bytes would fail on the second pass.
  for (int length : {16, 40}) {
    IterationPlan plan = encryptionPlan(100, 0);
    ASSERT_EQ(setupPhase1Key(settings, input(length), &plan, secrets, *cipher), 0) << length;
    EXPECT_EQ(toHex(secrets.phase1Key, 32), keyHex(phraseAndSalt(phrase, salt, length), 100)) << length;
  }
  EXPECT_EQ(heard.messages, "") << "told only when chatty";
}

// Version 0x107 headers carry a salt that goes into the secret; 0x105 and
// 0x106 ones have none, and their keys come from the phrase alone.  The
// salt is read, never written.
TEST_F(Phase1, UnsaltedSecretsAreThePhraseAlone) {
  // The zero fill and the 0x5A fill tell apart two mistakes: an unsalted run must ignore even a
  // salt that is not zero, and a salted run must append 16 zero bytes rather than take them for a
  // missing salt.
  for (bool salted : {false, true}) {
    for (std::uint8_t fill : {0x00, 0x5A}) {
      std::memset(salt, fill, sizeof salt);
      cipher = makeCipher(algorithmVc4);  // stream indices from 0 again
      IterationPlan plan = storedPlan(150);
      ASSERT_EQ(setupPhase1Key(settings, input(16, salted), &plan, secrets, *cipher), 0) << salted;
      const auto secret = salted ? phraseAndSalt(phrase, salt, 16) : bytesOf(phrase);
      EXPECT_EQ(toHex(secrets.phase1Key, 32), keyHex(secret, 150)) << salted;
      EXPECT_EQ(plan.iterations, 150);
      EXPECT_EQ(toHex(salt, 4), toHex(std::vector<std::uint8_t>(4, fill))) << "the stored salt is kept";
      expectKeyedWithPhase1();
    }
  }
}

TEST_F(Phase1, ABadStoredCountFailsWithAMessage) {
  for (std::int32_t count : {0, -1, INT32_MIN}) {
    // Messages add up in the reporter and the key outlasts a pass, so both are cleared; otherwise
    // the exact message and the all-zero key below would prove nothing about this count.
    heard = testing::CollectingReporter();
    secrets.wipe();
    IterationPlan plan = storedPlan(count);
    // storedPlan puts the count into the maximum as well, so both are bad here. The iteration
    // count is judged first, which gives 110 and not the 111 of a bad maximum alone.
    EXPECT_EQ(setupPhase1Key(settings, input(16), &plan, secrets, *cipher), 110) << count;
    EXPECT_EQ(heard.messages, "cannot setup keys\n");
    EXPECT_TRUE(allZero(secrets.phase1Key, 32));
    EXPECT_TRUE(allZero(secrets.secretBuf, sizeof secrets.secretBuf));
  }
}

// The secret buffer holds phrase and salt: a phrase that leaves no room for
// the salt is refused before anything is derived.
TEST_F(Phase1, APhraseTooLongBesideTheSaltIsRefused) {
  // For 16 salt bytes the limit is 384: phrase and salt then fill the 400-byte buffer exactly, and
  // one more character would need 401.
  const std::string longest(longestSaltedPhrase(16), 'p');
  Phase1Input in = input(16);
  in.phrase = reinterpret_cast<const std::uint8_t*>(longest.data());
  in.phraseLength = longest.size();
  IterationPlan plan = encryptionPlan(100, 0);
  ASSERT_EQ(setupPhase1Key(settings, in, &plan, secrets, *cipher), 0);

  const std::string longer = longest + "p";
  // The input holds a bare pointer and a length, so both must be moved to the new string.
  in.phrase = reinterpret_cast<const std::uint8_t*>(longer.data());
  in.phraseLength = longer.size();
  secrets.wipe();
  plan = encryptionPlan(100, 0);
  EXPECT_EQ(setupPhase1Key(settings, in, &plan, secrets, *cipher), 1);
  // The reporter was not cleared after the accepted phrase, so the exact match also shows that the
  // first call printed nothing.
  EXPECT_EQ(heard.messages, "error: the pass phrase is too long, at most 384 characters are allowed\n");
  EXPECT_TRUE(allZero(secrets.phase1Key, 32));
  // Without a salt the whole buffer is the phrase's.
  in.salted = false;
  EXPECT_EQ(setupPhase1Key(settings, in, &plan, secrets, *cipher), 0);
}

// Without a preset the count is calibrated; 1 ms is over long before 1500
// iterations are done, so the minimum count ends it.
TEST_F(Phase1, AutomaticCountIsAtLeastTheMinimum) {
  // This plan is 1500, 500000 and a budget of 1. The derivation reads the clock, so the tests
  // below use bounds instead of one fixed count.
  IterationPlan plan = encryptionPlan(0, 1);
  ASSERT_EQ(setupPhase1Key(settings, input(16), &plan, secrets, *cipher), 0);
  EXPECT_GE(plan.iterations, 1500);
  EXPECT_LE(plan.iterations, 500000);
  // The reference is run with the count written back into the plan. It matches only if that is the
  // number of iterations really done, which is what a reader of the container depends on.
  EXPECT_EQ(toHex(secrets.phase1Key, 32), keyHex(phraseAndSalt(phrase, salt, 16), plan.iterations));
}

// --- phase 2 ---------------------------------------------------------------------

TEST(Phase2, KeyIsOneIterationOverTheRecordMaterial) {
  testing::CollectingReporter heard;
  Settings settings;
  settings.reporter = &heard;
  Secrets secrets;
  const auto cipher = makeCipher(algorithmVc4);
  // The bytes are all different, as 37 is odd and 132 is below 256, so a shortened or reordered
  // record would give another key.
  std::vector<std::uint8_t> material(132);
  for (int i = 0; i < 132; ++i) material[i] = static_cast<std::uint8_t>(i * 37 + 11);
  ASSERT_EQ(setupPhase2Key(settings, material.data(), 132, secrets, *cipher), 0);
  // A single iteration prints neither progress nor a closing line.
  EXPECT_EQ(heard.messages, "");
  EXPECT_EQ(toHex(secrets.phase2Key, 32), keyHex(material, 1));
  EXPECT_EQ(toHex(secrets.phase2IV, 8), toHex(secrets.phase2Key + 24, 8));
  expectCipherKeyedWith(*cipher, secrets.phase2Key);
}

// --- through the program ------------------------------------------------------------

class KeySetupRun : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return dir.file(name); }

  // An empty env leaves VEXLOR out of the options. The exit code is checked with EXPECT because
  // ASSERT needs a void function; a failed run therefore goes on to the read, and callers assert
  // the size before they use fixed offsets.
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
  // The printed count and the stored one must be the same number: decryption repeats the stored
  // count untimed and would otherwise reach another key.
  EXPECT_NE(printed.find("hashed " + std::to_string(stored) + " iterations in "), std::string::npos)
      << printed;
}

// A container read repeats the count it stores, whatever VEXLOR presets;
// the keyless test and the digests derive no key at all.
TEST_F(KeySetupRun, DecryptionRepeatsTheStoredCountAndKeylessRunsDeriveNone) {
  // Storing 1000 and presetting 5000 for the reader lets the printed count show which of the two
  // was used.
  encrypt("a.vlk", "keyiter:1000");
  testing::RunOptions o;
  o.env["VEXLOR"] = "keyiter:5000";
  const auto d = runVexlor({"-d", "-k", phrase, file("a.vlk"), file("back.txt")}, o);
  EXPECT_EQ(d.exitCode, 0) << d.out;
  EXPECT_NE(d.out.find("hashed 1000 iterations in "), std::string::npos) << d.out;
  EXPECT_EQ(d.out.find("5000"), std::string::npos) << d.out;
  EXPECT_EQ(testing::readText(file("back.txt")), "a plain text of some length\n");

  const std::vector<std::vector<std::string>> keyless = {
      {"-t", file("a.vlk")}, {"-c", file("plain.txt")}, {"-C", file("plain.txt")}};
  for (const auto& args : keyless) {
    const auto r = runVexlor(args, o);
    EXPECT_EQ(r.exitCode, 0) << args[0] << ": " << r.out;
    // "hash" covers both the progress line "hashing..." and the closing line "hashed ...".
    EXPECT_EQ(r.out.find("hash"), std::string::npos) << args[0] << ": " << r.out;
  }
}

TEST_F(KeySetupRun, ContainerWithABadCountIsRefused) {
  const auto good = encrypt("good.vlk", "keyiter:100");
  // Read as a signed 32-bit count, 0xFFFFFFFF is -1, so both values are below the smallest allowed
  // count of 1.
  for (std::uint32_t count : {0u, 0xFFFFFFFFu}) {
    auto bad = good;
    testing::putU32(bad, kIterationsAt, count);
    // The new count no longer fits the header digest. Without the repair the run could fail on the
    // digest and never reach the count check this test is about.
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
  // The longest phrase must also open what it made, since decryption puts phrase and salt into the
  // buffer in the same way.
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
  const auto key1 = testing::deriveKeyMaterial(phraseAndSalt(phrase, c.data() + kSaltAt, 16), 100);
  // This points into key1, as phase2 does into key2, so both must live until the search at the
  // end.
  const std::uint8_t* phase1 = key1.data();
  std::vector<std::uint8_t> body(c.begin() + kVrndBody, c.begin() + kVrndBody + testing::kVrndBodyLength);
  VC4 rc4;
  rc4.setKey(phase1);
  // A newly keyed cipher starts at the beginning of the stream, which fits because the record body
  // is the first data encrypted under the phase-1 key.
  rc4.decrypt(body.data(), static_cast<int>(body.size()));
  // The leading material of the decrypted body alone feeds the phase-2 key, with one iteration as
  // in setupPhase2Key.
  const auto key2 = testing::deriveKeyMaterial(
      std::vector<std::uint8_t>(body.begin(), body.begin() + testing::kVrndMaterialLength), 1);
  const std::uint8_t* phase2 = key2.data();

  testing::RunOptions o;
  // No count is preset here: decryption takes the 100 from the header.
  o.env["VEXLOR"] = "verbose";
  const auto dec = runVexlor({"-d", "-k", phrase, file("a.vlk"), file("back.txt")}, o);
  ASSERT_EQ(dec.exitCode, 0) << dec.out;
  const auto inner = runVexlor({"-T", "-k", phrase, file("a.vlk")}, o);
  ASSERT_EQ(inner.exitCode, 0) << inner.out;
  // Every check below looks for something absent, so they would pass on quiet output too; this
  // line makes sure there was a dump to search.
  ASSERT_NE(dec.out.find("infile.fullname"), std::string::npos) << "verbose is on";

  // Each key is sought in halves, so that 16 bytes shown alone are found. The vector lies inside
  // the tail but has its own entry, because a dump of just those 8 bytes would not contain the
  // 16-byte pattern.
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
    // Output and pattern are both turned to upper case, so the search works whichever case a dump
    // uses for its hex digits.
    std::string upper = *out;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    for (const Secret& s : secrets) {
      std::string hex = toHex(s.bytes, s.n);
      std::transform(hex.begin(), hex.end(), hex.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
      EXPECT_EQ(upper.find(hex), std::string::npos) << s.name << " shown in:\n" << *out;
    }
    // The phrase is text, so it is sought in the output as printed and not in the upper-case copy.
    EXPECT_EQ(out->find(phrase), std::string::npos) << *out;
  }
}

}  // namespace
}  // namespace vexlor
