// The cipher and its two keys, and the engine's entry points to the pass
// phrase dialogue and the key derivation.
//
// Phase 1 comes from the pass phrase and the salt through the timed
// derivation and enciphers the VRND record; phase 2 comes from the record's
// 132 random bytes with one iteration and enciphers the data.  Both keys go
// into the same cipher object, which keeps its stream indices across the
// re-keying, so writer and reader must key it in the same order.
#include <cstring>

#include "crypto/secure_zero.h"
#include "crypto/vc4.h"
#include "keys/iterations.h"
#include "keys/key_derivation.h"
#include "platform/secure_memory.h"
#include "stream/key_setup.h"
#include "stream/result_code.h"
#include "stream/run_log.h"

namespace vexlor {
namespace {

void keyCipher(VSymmetricCipher& cipher, const std::uint8_t* keyBytes, const std::uint8_t* vector) {
  cipher.setKey(keyBytes);
  cipher.setCBCInitVector(vector);
}

// The phrase and, from version 0x107 on, the salt behind it: the secret of
// the derivation, in secretBuf when salted.
const std::uint8_t* phase1Secret(const Phase1Input& input, Secrets& s, int* length) {
  *length = static_cast<int>(input.phraseLength);
  if (!input.salted) return input.phrase;
  if (input.phraseLength != 0) std::memcpy(s.secretBuf, input.phrase, input.phraseLength);
  std::memcpy(s.secretBuf + input.phraseLength, input.salt, static_cast<std::size_t>(input.saltLength));
  *length += input.saltLength;
  return s.secretBuf;
}

int derive(const std::uint8_t* secret, int secretLength, std::uint8_t* out, IterationPlan* plan,
           const RunOptions& settings, bool chatty) {
  if (plan->iterations <= 0) return resultBadIterations;
  if (plan->maximum <= 0) return resultBadIterationMaximum;
  return deriveKey(secret, secretLength, out, 32, &plan->iterations, plan->maximum, plan->budget,
                   settings.reporter, chatty, *runEnv(settings));
}

}  // namespace

IterationPlan encryptionPlan(std::int32_t preset, std::int32_t minimumTime) {
  if (preset != 0) return {preset, preset, 0};
  return {kMinAutoIterations, kMaxAutoIterations,
          minimumTime != 0 ? minimumTime : kDefaultMinimumTimeMs};
}

IterationPlan storedPlan(std::int32_t stored) { return {stored, stored, 0}; }

int setupPhase1Key(const RunOptions& settings, const Phase1Input& input, IterationPlan* plan,
                   Secrets& s, VSymmetricCipher& cipher) {
  if (input.salted && input.phraseLength > longestSaltedPhrase(input.saltLength)) {
    say(settings, "error: the pass phrase is too long, at most %d characters are allowed\n",
        static_cast<int>(longestSaltedPhrase(input.saltLength)));
    return 1;
  }
  int secretLength = 0;
  const std::uint8_t* secret = phase1Secret(input, s, &secretLength);
  // A forged header can ask for many minutes of work; the run must not look
  // hung, so this is said also under -q.
  if (input.announce && plan->iterations > kMaxAutoIterations) {
    say(settings, "the container asks for %d key iterations; this may take a while (Ctrl-C to stop)\n",
        static_cast<int>(plan->iterations));
  }
  // Derived straight into the locked secrets: the derivation writes its
  // result only when it succeeds.
  const int code = derive(secret, secretLength, s.phase1Key, plan, settings, input.chatty);
  secureZero(s.secretBuf, sizeof s.secretBuf);
  if (code != 0) {
    say(settings, "cannot setup keys\n");
    return code;
  }
  std::memcpy(s.phase1IV, s.phase1Key + 24, 8);
  cipher.setMode(CBC);
  keyCipher(cipher, s.phase1Key, s.phase1IV);
  return 0;
}

int setupPhase2Key(const RunOptions& settings, const std::uint8_t* material, int count, Secrets& s,
                   VSymmetricCipher& cipher) {
  IterationPlan once{1, 1, 0};
  const int code = derive(material, count, s.phase2Key, &once, settings, false);
  if (code != 0) {
    say(settings, "cannot setup phase2 keys\n");
    return code;
  }
  std::memcpy(s.phase2IV, s.phase2Key + 24, 8);
  keyCipher(cipher, s.phase2Key, s.phase2IV);
  return 0;
}

std::unique_ptr<VSymmetricCipher> makeCipher(int algorithm) {
  if (algorithm != algorithmVc4) return nullptr;
  auto cipher = std::make_unique<VC4>();
  // Its state is as good as the key.  Left locked when it is deleted: its
  // pages may be shared with other heap blocks, and the next cipher of the
  // engine usually takes the same place.
  lockMemory(cipher.get(), sizeof(VC4));
  return cipher;
}

}  // namespace vexlor
