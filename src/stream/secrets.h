// Secrets: every copy of the pass phrase and every key of a run, in one block
// of plain bytes, so that one wipe clears them all and the block can be kept
// out of swap as a whole.  Part of the engine, which wipes it at every reset
// and when it is destroyed.
#ifndef VEXLOR_STREAM_SECRETS_H_
#define VEXLOR_STREAM_SECRETS_H_

#include <cstdint>
#include <type_traits>

#include "crypto/secure_zero.h"
#include "format/layout.h"

namespace vexlor {

struct Secrets {
  // The pass phrase in use: the locked copy of the -k argument, keyBuf,
  // phraseFileBuf, or a caller's string.  Never owned.
  const char* key = nullptr;
  char keyBuf[100] = {};         // the typed pass phrase
  char keyConfirmBuf[100] = {};  // its confirmation
  // The phrase read from a file with -kf: up to the longest a phrase may be
  // beside the salt, and one byte more to tell a longer one.
  char phraseFileBuf[kSecretBufLength + 2] = {};
  // Pass phrase and salt, the input of the phase-1 derivation; cleared right
  // after use.
  std::uint8_t secretBuf[kSecretBufLength] = {};
  std::uint8_t phase1Key[32] = {};
  std::uint8_t phase1IV[8] = {};
  std::uint8_t phase2Key[32] = {};
  std::uint8_t phase2IV[8] = {};

  // Zeros every byte, in a way the compiler cannot drop.
  void wipe() { secureZero(this, sizeof *this); }
};

// wipe() may clear it byte by byte only because all of it is plain bytes.
static_assert(std::is_trivially_copyable_v<Secrets>);

}  // namespace vexlor

#endif  // VEXLOR_STREAM_SECRETS_H_
