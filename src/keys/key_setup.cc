// The cipher and its two keys.  Phase 1 comes from the pass phrase and the
// salt through the timed derivation and enciphers the VRND record; phase 2
// comes from the record's 132 random bytes with one iteration and enciphers
// the data.  Both keys go into the same cipher object, which keeps its stream
// indices across the re-keying, so writer and reader must key it in the same
// order.
#include <cstdio>
#include <cstring>

#include "crypto/secure_zero.h"
#include "crypto/vc4.h"
#include "engine/vexlor.h"
#include "keys/iterations.h"

namespace vexlor {

int Vexlor::createCipher() {
  if (algorithm != algorithmVc4) return 1;
  cipherObj = std::make_unique<VC4>();
  return 0;
}

void Vexlor::setCipherKeyAndIV(const std::uint8_t* keyBytes, const std::uint8_t* vector) {
  cipher()->setKey(keyBytes);
  cipher()->setCBCInitVector(vector);
}

int Vexlor::setPhase1Keys(std::int32_t minimumTime) {
  if (testMode == outerTest) return 0;

  std::int32_t iterations = 0;
  std::int32_t maximum = 0;
  std::int32_t budget = 0;
  if (encrypt && keyIterations != 0) {
    iterations = maximum = keyIterations;
  } else if (encrypt) {
    iterations = kMinAutoIterations;
    maximum = kMaxAutoIterations;
    budget = minimumTime != 0 ? minimumTime : kDefaultMinimumTimeMs;
  } else {
    iterations = maximum = headerKeyIterations;
  }

  const char* phrase = key != nullptr ? key : "";
  const std::size_t phraseLength = std::strlen(phrase);
  const bool salted = encrypt || headerVersion >= kVersionWithSalt;
  if (salted && phraseLength + static_cast<std::size_t>(saltLen) > sizeof secretBuf) {
    std::printf("error: the pass phrase is too long, at most %d characters are allowed\n",
                static_cast<int>(sizeof secretBuf) - saltLen);
    return 1;
  }
  if (encrypt) rg()->getRandomData(salt, saltLen);

  const std::uint8_t* secret = reinterpret_cast<const std::uint8_t*>(phrase);
  int secretLength = static_cast<int>(phraseLength);
  if (salted) {
    std::memcpy(secretBuf, phrase, phraseLength);
    std::memcpy(secretBuf + phraseLength, salt, static_cast<std::size_t>(saltLen));
    secret = secretBuf;
    secretLength += saltLen;
  }

  std::uint8_t result[32] = {};
  const int code = keyFromSecret(secret, secretLength, result, 32, &iterations, maximum, budget);
  secureZero(secretBuf, sizeof secretBuf);
  if (code != 0) {
    std::puts("cannot setup keys");
    return code;
  }
  std::memcpy(phase1Key, result, 32);
  std::memcpy(phase1IV, result + 24, 8);
  secureZero(result, sizeof result);
  keyIterations = iterations;
  cipher()->setMode(CBC);
  setCipherKeyAndIV(phase1Key, phase1IV);
  return 0;
}

int Vexlor::setPhase2Keys(const std::uint8_t* bytes, int count) {
  std::int32_t iterations = 1;
  std::uint8_t result[32] = {};
  const int code = keyFromSecret(bytes, count, result, 32, &iterations, 1, 0);
  if (code != 0) {
    std::puts("cannot setup phase2 keys");
    return code;
  }
  std::memcpy(phase2Key, result, 32);
  std::memcpy(phase2IV, result + 24, 8);
  secureZero(result, sizeof result);
  setCipherKeyAndIV(phase2Key, phase2IV);
  return 0;
}

}  // namespace vexlor
