// The engine's entry points to the cipher, the pass phrase's copies and the
// two keys; the keys themselves are set up in stream/key_setup.cc, which the
// library's streams share.
#include <cstring>
#include <memory>

#include "cli/vexlor.h"
#include "crypto/secure_zero.h"
#include "platform/secure_memory.h"
#include "stream/key_setup.h"

namespace vexlor {

// Comes before whatever uses cipher(), the key setup included. An algorithm other than
// algorithmVc4 returns 1 and leaves cipherObj as it was.
int Vexlor::createCipher() {
  if (settings.algorithm != algorithmVc4) return 1;
  cipherObj = makeCipher(settings.algorithm);
  return 0;
}

bool Vexlor::takeKeyArgument(char* argument) {
  const std::size_t length = std::strlen(argument);
  auto block = std::make_unique<LockedBlock>(length + 1);
  if (block->data() == nullptr) return false;
  std::memcpy(block->data(), argument, length);
  // Wipes the caller's own string, so nothing can read the argument after this. When no block
  // could be had, the return above leaves it intact.
  secureZero(argument, length);
  // keyArgument owns the block and secrets.key only points into it, so the two must change
  // together.
  keyArgument = std::move(block);
  secrets.key = keyArgument->data();
  return true;
}

void Vexlor::wipePassPhraseCopies() {
  const char* key = secrets.key;
  // Decided before the reset below, after which the block's address can no longer be compared. A
  // key pointer into storage other than these four is left in place.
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
  if (!needsPhrase(settings.function)) return 0;
  // Encryption plans its own iteration count; reading has to repeat the count stored in the
  // header, or the key would differ.
  IterationPlan plan = readsPlainText(settings.function) ? encryptionPlan(settings.keyIterations, minimumTime)
                                        : storedPlan(header.headerKeyIterations);
  // A missing phrase is treated as an empty one, so strlen() never gets null.
  const char* phrase = secrets.key != nullptr ? secrets.key : "";
  Phase1Input input;
  input.phrase = reinterpret_cast<const std::uint8_t*>(phrase);
  input.phraseLength = std::strlen(phrase);
  input.salt = header.salt;
  input.saltLength = header.saltLen;
  input.salted = readsPlainText(settings.function) || header.headerVersion >= kVersionWithSalt;
  input.chatty = chatty();
  input.announce = !readsPlainText(settings.function);
  // The salt is drawn only once the phrase is known to fit beside it.
  if (input.salted && input.phraseLength > longestSaltedPhrase(input.saltLength)) {
    return setupPhase1Key(settings, input, &plan, secrets, *cipher());
  }
  // Drawn for encryption only: when reading, the header's salt is an input to the key and must
  // stay.
  if (readsPlainText(settings.function)) rg()->getRandomData(header.salt, header.saltLen);
  const int code = setupPhase1Key(settings, input, &plan, secrets, *cipher());
  if (code != 0) return code;
  // Not earlier, since `phrase` may point into the very buffers wiped here. After a failure the
  // copies remain.
  wipePassPhraseCopies();
  settings.keyIterations = plan.iterations;
  return 0;
}

// decryptBranch() and recoveryBranch() call this before createOutput(), so a nonzero result ends
// the run with the target untouched.
int Vexlor::setPhase2Keys(const std::uint8_t* bytes, int count) {
  return setupPhase2Key(settings, bytes, count, secrets, *cipher());
}

}  // namespace vexlor
