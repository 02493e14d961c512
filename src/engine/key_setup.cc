// The cipher and its two keys, and the engine's entry points to the pass
// phrase dialogue and the key derivation.
//
// Phase 1 comes from the pass phrase and the salt through the timed
// derivation and enciphers the VRND record; phase 2 comes from the record's
// 132 random bytes with one iteration and enciphers the data.  Both keys go
// into the same cipher object, which keeps its stream indices across the
// re-keying, so writer and reader must key it in the same order.
#include <cstdio>
#include <cstring>

#include "crypto/secure_zero.h"
#include "crypto/vc4.h"
#include "engine/result_code.h"
#include "engine/vexlor.h"
#include "keys/iterations.h"
#include "keys/key_derivation.h"
#include "keys/pass_phrase.h"
#include "platform/secure_memory.h"

namespace vexlor {
namespace {

// The counts of phase-1 key setup: a preset, the timed calibration, or the
// count a container stores.
struct IterationPlan {
  std::int32_t iterations = 0;
  std::int32_t maximum = 0;
  std::int32_t budget = 0;  // ms; 0: exactly `iterations`
};

IterationPlan planIterations(const Settings& settings, const ContainerHeader& header,
                             std::int32_t minimumTime) {
  if (settings.encrypt && settings.keyIterations != 0) {
    return {settings.keyIterations, settings.keyIterations, 0};
  }
  if (settings.encrypt) {
    return {kMinAutoIterations, kMaxAutoIterations,
            minimumTime != 0 ? minimumTime : kDefaultMinimumTimeMs};
  }
  return {header.headerKeyIterations, header.headerKeyIterations, 0};
}

}  // namespace

int Vexlor::readHiddenLine(char* buffer, int capacity, const char* reference, int showChecksum) {
  return vexlor::readHiddenLine(buffer, capacity, reference, showChecksum != 0,
                                settings.showDots != 0, *rg(), *runEnv(settings));
}

int Vexlor::enterKey() {
  if (!enterPassPhrase(secrets.keyBuf, secrets.keyConfirmBuf, settings.encrypt != 0,
                       settings.showDots != 0, *rg(), *runEnv(settings))) {
    return 0;
  }
  secrets.key = secrets.keyBuf;
  return 1;
}

int Vexlor::mathHash(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                     int operation) {
  return mixDigests(a, b, out, operation) ? resultOk : resultFailed;
}

int Vexlor::keyFromSecret(const std::uint8_t* secret, int secretLength, std::uint8_t* out,
                          int outLength, std::int32_t* iterations, std::int32_t maximum,
                          std::int32_t minimumTime) {
  if (*iterations <= 0) return resultBadIterations;
  if (maximum <= 0) return resultBadIterationMaximum;
  return deriveKey(secret, secretLength, out, outLength, iterations, maximum, minimumTime,
                   chatty(), *runEnv(settings));
}

int Vexlor::createCipher() {
  if (settings.algorithm != algorithmVc4) return 1;
  cipherObj = std::make_unique<VC4>();
  // Its state is as good as the key.  Left locked when it is deleted: its
  // pages may be shared with other heap blocks, and the next cipher of the
  // engine usually takes the same place.
  lockMemory(cipherObj.get(), sizeof(VC4));
  return 0;
}

bool Vexlor::takeKeyArgument(char* argument) {
  const std::size_t length = std::strlen(argument);
  auto block = std::make_unique<LockedBlock>(length + 1);
  if (block->data() == nullptr) return false;
  std::memcpy(block->data(), argument, length);
  secureZero(argument, length);
  keyArgument = std::move(block);
  secrets.key = keyArgument->data();
  return true;
}

void Vexlor::wipePassPhraseCopies() {
  const char* key = secrets.key;
  const bool ours = key == secrets.keyBuf || key == secrets.keyConfirmBuf ||
                    key == secrets.phraseFileBuf || (keyArgument && key == keyArgument->data());
  secureZero(secrets.keyBuf, sizeof secrets.keyBuf);
  secureZero(secrets.keyConfirmBuf, sizeof secrets.keyConfirmBuf);
  secureZero(secrets.phraseFileBuf, sizeof secrets.phraseFileBuf);
  keyArgument.reset();
  if (ours) secrets.key = nullptr;
}

void Vexlor::setCipherKeyAndIV(const std::uint8_t* keyBytes, const std::uint8_t* vector) {
  cipher()->setKey(keyBytes);
  cipher()->setCBCInitVector(vector);
}

int Vexlor::setPhase1Keys(std::int32_t minimumTime) {
  if (settings.testMode == outerTest) return 0;
  IterationPlan plan = planIterations(settings, header, minimumTime);

  Secrets& s = secrets;
  const char* phrase = s.key != nullptr ? s.key : "";
  const std::size_t phraseLength = std::strlen(phrase);
  const int saltLen = header.saltLen;
  const bool salted = settings.encrypt || header.headerVersion >= kVersionWithSalt;
  if (salted && phraseLength + static_cast<std::size_t>(saltLen) > sizeof s.secretBuf) {
    std::printf("error: the pass phrase is too long, at most %d characters are allowed\n",
                static_cast<int>(sizeof s.secretBuf) - saltLen);
    return 1;
  }
  if (settings.encrypt) rg()->getRandomData(header.salt, saltLen);

  const std::uint8_t* secret = reinterpret_cast<const std::uint8_t*>(phrase);
  int secretLength = static_cast<int>(phraseLength);
  if (salted) {
    std::memcpy(s.secretBuf, phrase, phraseLength);
    std::memcpy(s.secretBuf + phraseLength, header.salt, static_cast<std::size_t>(saltLen));
    secret = s.secretBuf;
    secretLength += saltLen;
  }

  // A forged header can ask for many minutes of work; the run must not look
  // hung, so this is said also under -q.
  if (!settings.encrypt && plan.iterations > kMaxAutoIterations && !records.inMemory()) {
    std::printf("the container asks for %d key iterations; this may take a while (Ctrl-C to stop)\n",
                static_cast<int>(plan.iterations));
    std::fflush(stdout);
  }
  // Derived straight into the locked secrets: the derivation writes its
  // result only when it succeeds.
  const int code = keyFromSecret(secret, secretLength, s.phase1Key, 32, &plan.iterations,
                                 plan.maximum, plan.budget);
  secureZero(s.secretBuf, sizeof s.secretBuf);
  if (code != 0) {
    std::puts("cannot setup keys");
    return code;
  }
  wipePassPhraseCopies();
  std::memcpy(s.phase1IV, s.phase1Key + 24, 8);
  settings.keyIterations = plan.iterations;
  cipher()->setMode(CBC);
  setCipherKeyAndIV(s.phase1Key, s.phase1IV);
  return 0;
}

int Vexlor::setPhase2Keys(const std::uint8_t* bytes, int count) {
  std::int32_t iterations = 1;
  Secrets& s = secrets;
  const int code = keyFromSecret(bytes, count, s.phase2Key, 32, &iterations, 1, 0);
  if (code != 0) {
    std::puts("cannot setup phase2 keys");
    return code;
  }
  std::memcpy(s.phase2IV, s.phase2Key + 24, 8);
  setCipherKeyAndIV(s.phase2Key, s.phase2IV);
  return 0;
}

}  // namespace vexlor
