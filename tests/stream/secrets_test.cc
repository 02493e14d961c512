// Secrets stay secret: verbose output never shows the pass phrase or any
// derived key material, and resetting or destroying the program's run
// object wipes every copy of them it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/vexlor.h"
#include "crypto/vc4.h"
#include "cli/vexlor.h"
#include "support/container_builder.h"
#include "support/container_layout.h"
#include "support/pty_session.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/test_data.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::runVexlor;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

const char* const kPhrase = "Quartz-Sphinx 47 judge";
constexpr std::int32_t kIterations = 100;

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// Every 8-byte stretch of the secret, as upper- and lower-case hex and raw,
// so that a dump of part of a key is found as surely as one of all of it.
std::string findSecret(const std::string& out, const char* name, const Bytes& secret) {
  constexpr std::size_t kWindow = 8;
  for (std::size_t at = 0; at + kWindow <= secret.size(); ++at) {
    const std::string hex = testing::toHex(secret.data() + at, kWindow);
    const std::string raw(reinterpret_cast<const char*>(secret.data() + at), kWindow);
    for (const std::string& form : {hex, upper(hex), raw}) {
      if (out.find(form) != std::string::npos) {
        return std::string(name) + " bytes " + std::to_string(at) + ".." + std::to_string(at + kWindow);
      }
    }
  }
  return "";
}

// The key material of a container, found the way a decryption finds it.
struct KeyMaterial {
  Bytes phase1Key, phase1IV, phase2Key, phase2IV, vrndMaterial;
};

KeyMaterial keysOf(const Bytes& container, const Bytes& plain) {
  KeyMaterial k;
  const std::size_t saltLength = testing::readU16(container, testing::kSaltLengthAt);
  const Bytes salt(container.begin() + testing::kSaltAt,
                   container.begin() + static_cast<long>(testing::kSaltAt + saltLength));
  const auto iterations = static_cast<std::int32_t>(testing::readU32(container, testing::kIterationsAt));
  k.phase1Key = testing::deriveKeyMaterial(testing::phase1Secret(kPhrase, 0x107, salt), iterations);
  k.phase1IV = Bytes(k.phase1Key.begin() + 24, k.phase1Key.end());
  // The VRND record's 132 bytes, deciphered under phase 1.
  const std::size_t vrnd = testing::headerEnd(testing::readU32(container, testing::kHeaderLengthAt));
  Bytes body(container.begin() + static_cast<long>(vrnd + testing::kVrndBodyAt),
             container.begin() + static_cast<long>(vrnd + testing::kVrndDigestAt));
  VC4 c;
  c.setKey(k.phase1Key.data());
  c.decrypt(body.data(), static_cast<int>(body.size()));
  k.vrndMaterial = Bytes(body.begin(), body.begin() + testing::kVrndMaterialLength);
  k.phase2Key = testing::deriveKeyMaterial(k.vrndMaterial, 1);
  k.phase2IV = Bytes(k.phase2Key.begin() + 24, k.phase2Key.end());

  // They are the right keys only if they open the container: the same
  // cipher, re-keyed, runs on into the first block.
  c.setKey(k.phase2Key.data());
  const std::size_t block = vrnd + testing::kVrndSize;
  const std::size_t n = std::min<std::size_t>(plain.size(), testing::kWrittenBlockLength);
  Bytes data(container.begin() + static_cast<long>(block + testing::kBlockDataAt),
             container.begin() + static_cast<long>(block + testing::kBlockDataAt + n));
  c.decrypt(data.data(), static_cast<int>(data.size()));
  EXPECT_TRUE(data == Bytes(plain.begin(), plain.begin() + static_cast<long>(n)));
  return k;
}

std::string findAnySecret(const std::string& out, const KeyMaterial& k) {
  const std::string phrase = kPhrase;
  if (out.find(phrase) != std::string::npos) return "the pass phrase";
  for (const auto& [name, bytes] : {std::pair<const char*, const Bytes&>{"phase1Key", k.phase1Key},
                                    {"phase1IV", k.phase1IV},
                                    {"phase2Key", k.phase2Key},
                                    {"phase2IV", k.phase2IV},
                                    {"VRND key material", k.vrndMaterial}}) {
    const std::string found = findSecret(out, name, bytes);
    if (!found.empty()) return found;
  }
  return "";
}

TEST(VerboseOutput, ShowsNeitherThePassPhraseNorAnyKey) {
  TempDir dir;
  const Bytes plain = testing::randomBytes(40000, 21);  // two blocks
  testing::writeFile(dir.file("plain.bin"), plain);
  RunOptions o;
  o.cwd = dir.path();
  o.env = {{"VEXLOR", "verbose,keyiter:100"}};

  struct Run {
    const char* what;
    std::vector<std::string> args;
  };
  const Run runs[] = {
      {"encryption", {"-e", "-k", kPhrase, "plain.bin", "sealed.vlk"}},
      {"decryption", {"-d", "-k", kPhrase, "sealed.vlk", "back.bin"}},
      {"inner test", {"-T", "-k", kPhrase, "sealed.vlk"}},
  };
  std::vector<std::pair<const char*, std::string>> outputs;
  for (const Run& r : runs) {
    const RunResult result = runVexlor(r.args, o);
    ASSERT_EQ(result.exitCode, 0) << r.what << ":\n" << result.out;
    outputs.emplace_back(r.what, result.out);
  }
  // Verbose mode is on: the diagnostics the secrets could hide among are there.
  EXPECT_NE(outputs[1].second.find("inner VRND hash checked"), std::string::npos) << outputs[1].second;
  EXPECT_NE(outputs[1].second.find("passphrase salt"), std::string::npos) << outputs[1].second;

  const KeyMaterial keys = keysOf(testing::readFile(dir.file("sealed.vlk")), plain);
  for (const auto& [what, out] : outputs) {
    EXPECT_EQ(findAnySecret(out, keys), "") << what << " shows it:\n" << out;
  }

  // Typed instead of given with -k: the terminal shows marks, not the phrase.
  testing::PtySession s({"-T", "sealed.vlk"}, dir.path(), {{"VEXLOR", "verbose,keyiter:100"}});
  ASSERT_TRUE(s.waitFor("please enter decryption key"));
  s.type(std::string(kPhrase) + "\r");
  EXPECT_EQ(s.wait(), 0) << s.output();
  EXPECT_NE(s.output().find("full integrity checked - OK"), std::string::npos) << s.output();
  EXPECT_EQ(findAnySecret(s.output(), keys), "") << "typed entry shows it:\n" << s.output();
}

// The fields that hold a pass phrase, key material or plain text, with the
// runs that fill them.
struct SecretField {
  const char* name;
  std::size_t offset;  // from the start of the engine object
  std::size_t size;
};

std::vector<SecretField> secretFields(const Vexlor& v) {
  const auto* base = reinterpret_cast<const std::uint8_t*>(&v);
  auto at = [base](const void* p) { return static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) - base); };
  return {
      {"keyBuf", at(v.secrets.keyBuf), sizeof v.secrets.keyBuf},
      {"keyConfirmBuf", at(v.secrets.keyConfirmBuf), sizeof v.secrets.keyConfirmBuf},
      {"secretBuf", at(v.secrets.secretBuf), sizeof v.secrets.secretBuf},
      {"salt", at(v.header.salt), sizeof v.header.salt},
      {"phase1Key", at(v.secrets.phase1Key), sizeof v.secrets.phase1Key},
      {"phase1IV", at(v.secrets.phase1IV), sizeof v.secrets.phase1IV},
      {"phase2Key", at(v.secrets.phase2Key), sizeof v.secrets.phase2Key},
      {"phase2IV", at(v.secrets.phase2IV), sizeof v.secrets.phase2IV},
      {"inBuf", at(v.records.inBuf), sizeof v.records.inBuf},
      {"outBuf", at(v.records.outBuf), sizeof v.records.outBuf},
  };
}

bool allZero(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// A run on files that leaves secrets in every field: the phrase typed into
// both entry buffers, as the dialogue leaves them, keys derived and used.
void runWithSecrets(Vexlor& v, const Bytes& input, bool encrypting, const TempDir& dir) {
  testing::writeFile(dir.file("input"), input);
  std::remove(dir.file("output").c_str());
  std::strcpy(v.secrets.keyBuf, kPhrase);
  std::strcpy(v.secrets.keyConfirmBuf, kPhrase);
  v.settings.quiet = quietOutput;
  ASSERT_EQ(v.setInfileName(dir.file("input").c_str()), 0);
  v.names.outfileName = dir.file("output");
  v.secrets.key = v.secrets.keyBuf;
  if (encrypting) {
    v.settings.function = Function::encrypt;
    v.settings.algorithm = algorithmVc4;
    v.settings.keyIterations = kIterations;
  }
  ASSERT_EQ(v.scanInfile(), 0);
  ASSERT_EQ(v.createCipher(), 0);
  ASSERT_EQ(v.setPhase1Keys(0), 0);
  // The secret buffer is wiped as soon as the derivation has used it, and
  // the typed phrase as soon as the phase-1 key stands: the long data phase
  // runs without any copy of the phrase.
  EXPECT_TRUE(allZero(v.secrets.secretBuf, sizeof v.secrets.secretBuf));
  EXPECT_TRUE(allZero(reinterpret_cast<const std::uint8_t*>(v.secrets.keyBuf), sizeof v.secrets.keyBuf));
  EXPECT_TRUE(allZero(reinterpret_cast<const std::uint8_t*>(v.secrets.keyConfirmBuf),
                      sizeof v.secrets.keyConfirmBuf));
  EXPECT_EQ(v.secrets.key, nullptr);
  ASSERT_EQ(v.process(), 0);
}

Bytes sealedSample(const Bytes& plain) {
  Options options;
  options.iterations = kIterations;
  Bytes container;
  EXPECT_TRUE(encryptMemory(plain.data(), plain.size(), kPhrase, options, &container).ok());
  return container;
}

// A phrase read with -kf is a copy the engine holds like the typed one: gone
// once the phase-1 key stands.
TEST(PhraseCopies, PhraseFileCopyIsWipedOncePhaseOneIsSetUp) {
  testing::TempDir dir;
  testing::writeText(dir.file("key"), std::string(kPhrase) + "\n");
  Vexlor v;
  ASSERT_EQ(v.readPhraseFile(dir.file("key").c_str(), nullptr), 0);
  ASSERT_EQ(v.secrets.key, v.secrets.phraseFileBuf);
  v.settings.quiet = quietOutput;
  v.settings.function = Function::encrypt;
  v.settings.algorithm = algorithmVc4;
  v.settings.keyIterations = kIterations;
  ASSERT_EQ(v.createCipher(), 0);
  ASSERT_EQ(v.setPhase1Keys(0), 0);
  EXPECT_TRUE(allZero(reinterpret_cast<const std::uint8_t*>(v.secrets.phraseFileBuf),
                      sizeof v.secrets.phraseFileBuf));
  EXPECT_EQ(v.secrets.key, nullptr);
}

class EngineWipe : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    plain_ = testing::randomBytes(1000, 22);
    sealed_ = sealedSample(plain_);
  }
  const Bytes& input() const { return GetParam() ? plain_ : sealed_; }

  // Before the wipe every field but the secret buffer holds something, or the
  // check after it proves nothing.
  static void expectFilled(const std::uint8_t* object, const std::vector<SecretField>& fields) {
    for (const SecretField& f : fields) {
      // Wiped already when the phase-1 key was set up (runWithSecrets).
      if (std::strcmp(f.name, "secretBuf") == 0 || std::strcmp(f.name, "keyBuf") == 0 ||
          std::strcmp(f.name, "keyConfirmBuf") == 0) {
        continue;
      }
      if (!GetParam() && std::strcmp(f.name, "outBuf") == 0) continue;  // decryption writes no records
      // Encryption reads the plain text straight into its record in outBuf.
      if (GetParam() && std::strcmp(f.name, "inBuf") == 0) continue;
      EXPECT_FALSE(allZero(object + f.offset, f.size)) << f.name << " was never filled";
    }
  }
  static void expectWiped(const std::uint8_t* object, const std::vector<SecretField>& fields) {
    for (const SecretField& f : fields) EXPECT_TRUE(allZero(object + f.offset, f.size)) << f.name;
  }

  Bytes plain_;
  Bytes sealed_;
  TempDir dir_;
};

TEST_P(EngineWipe, InitLeavesNoSecretBehind) {
  auto v = std::make_unique<Vexlor>();
  v->rg()->seed();
  runWithSecrets(*v, input(), GetParam(), dir_);
  const auto* object = reinterpret_cast<const std::uint8_t*>(v.get());
  const std::vector<SecretField> fields = secretFields(*v);
  expectFilled(object, fields);

  VRG* generator = v->rg();
  v->init();
  expectWiped(object, fields);
  EXPECT_EQ(v->secrets.key, nullptr);
  EXPECT_EQ(v->rg(), generator);
}

TEST_P(EngineWipe, DestructionLeavesNoSecretBehind) {
  // The engine is built in storage that outlives it, so that what its
  // destructor leaves can still be looked at.
  auto storage = std::make_unique<std::uint8_t[]>(sizeof(Vexlor));
  Vexlor* v = new (storage.get()) Vexlor();
  v->rg()->seed();
  runWithSecrets(*v, input(), GetParam(), dir_);
  const std::vector<SecretField> fields = secretFields(*v);
  expectFilled(storage.get(), fields);

  v->~Vexlor();
  expectWiped(storage.get(), fields);
}

INSTANTIATE_TEST_SUITE_P(Runs, EngineWipe, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? std::string("AfterEncryption") : std::string("AfterDecryption");
                         });

}  // namespace
}  // namespace vexlor
