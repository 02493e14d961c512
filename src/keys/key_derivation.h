// The iterated MD5/SHA-1 key derivation.
//
// Each iteration mixes the latest MD5 (K) and SHA-1 (H) byte by byte with
// seven operations into a 112-byte block M, and feeds M and the secret to
// both digests again.  The digest objects are never reset, so every digest
// covers the secret and all that was fed before it.
#ifndef VEXLOR_KEYS_KEY_DERIVATION_H_
#define VEXLOR_KEYS_KEY_DERIVATION_H_

#include <cstdint>

#include "vexlor/vexlor.hpp"

namespace vexlor {

class Env;

// One of the seven mixes of a 16-byte MD5 `a` and a 20-byte SHA-1 `b` into
// 16 bytes.  False, with `out` zero and a message told to `reporter` (null:
// nobody), for an operation outside 0..6.
bool mixDigests(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, int operation,
                Reporter* reporter = nullptr);

// Derives `outLength` (16 to 32) bytes from the secret.  `*iterations` (at
// least 1) is the count to run, or with `minimumTime` (ms, non-zero) the
// least count of a timed run that goes on until that much time has passed,
// at most `maximum` (at least 1) iterations; it receives the count run.
// Told to `reporter` (null: nobody): with `chatty` the running count of a
// fixed derivation and the summary line.  The time comes from `env`'s clock.
// 0, or 1 after "kfs: illegal keysize".
int deriveKey(const std::uint8_t* secret, int secretLength, std::uint8_t* out, int outLength,
              std::int32_t* iterations, std::int32_t maximum, std::int32_t minimumTime,
              Reporter* reporter, bool chatty, Env& env);

}  // namespace vexlor

#endif  // VEXLOR_KEYS_KEY_DERIVATION_H_
