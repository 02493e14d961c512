// The two key phases as functions of what they need, for the engine's run
// and for the library's writer and reader alike.
//
// Phase 1 comes from the pass phrase and the salt through the timed
// derivation and enciphers the VRND record; phase 2 comes from the record's
// 132 random bytes with one iteration and enciphers the data.  Both keys go
// into the same cipher object, which keeps its stream indices across the
// re-keying, so writer and reader must key it in the same order.
#ifndef VEXLOR_STREAM_KEY_SETUP_H_
#define VEXLOR_STREAM_KEY_SETUP_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "crypto/symmetric_cipher.h"
#include "stream/secrets.h"
#include "stream/settings.h"

namespace vexlor {

// The counts of a phase-1 derivation: a preset, the timed calibration, or
// the count a container stores.
struct IterationPlan {
  std::int32_t iterations = 0;
  std::int32_t maximum = 0;
  std::int32_t budget = 0;  // ms; 0: exactly `iterations`
};

// For a new container: exactly `preset` iterations, or with 0 the timed
// calibration that runs for at least `minimumTime` ms (0: the default).
IterationPlan encryptionPlan(std::int32_t preset, std::int32_t minimumTime);
// For a container read: exactly the count it stores.
IterationPlan storedPlan(std::int32_t stored);

// The pass phrase (any bytes) and the salt of one phase-1 derivation.
struct Phase1Input {
  const std::uint8_t* phrase = nullptr;
  std::size_t phraseLength = 0;
  const std::uint8_t* salt = nullptr;
  int saltLength = 0;
  bool salted = true;     // version 0x107 on: the salt follows the phrase
  bool chatty = false;    // the derivation prints its running count and summary
  bool announce = false;  // tell a stored count above the calibration's cap
};

// The largest phrase that fits beside `saltLength` bytes of salt.
inline constexpr std::size_t longestSaltedPhrase(int saltLength) {
  return static_cast<std::size_t>(kSecretBufLength - saltLength);
}

// Derives the phase-1 key and vector into `secrets` (its secretBuf holds
// phrase and salt only meanwhile) and keys `cipher` with them in CBC mode;
// plan->iterations receives the count run.  0; 1 after the message when
// the phrase is too long beside the salt; the derivation's code after
// "cannot setup keys" when it failed.
int setupPhase1Key(const RunOptions& settings, const Phase1Input& input, IterationPlan* plan,
                   Secrets& secrets, VSymmetricCipher& cipher);

// Derives the phase-2 key and vector from `count` bytes of key material
// into `secrets` and keys `cipher` with them.  0, or the derivation's code
// after "cannot setup phase2 keys".
int setupPhase2Key(const RunOptions& settings, const std::uint8_t* material, int count,
                   Secrets& secrets, VSymmetricCipher& cipher);

// The cipher of `algorithm` on locked pages; null for an unknown algorithm.
std::unique_ptr<VSymmetricCipher> makeCipher(int algorithm);

}  // namespace vexlor

#endif  // VEXLOR_STREAM_KEY_SETUP_H_
