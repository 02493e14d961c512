// The pass phrase from a file (-kf): its first line, byte for byte.
#include <errno.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/vexlor.h"
#include "crypto/secure_zero.h"
#include "platform/env.h"
#include "platform/printable.h"
#include "stream/run_log.h"

namespace vexlor {
namespace {

int cannotReadPhraseFile(const Settings& settings, const char* path, int error) {
  say(settings, "error: can't read the pass phrase file %s%s%s\n", printableName(path).c_str(),
      error != 0 ? ": " : "", error != 0 ? std::strerror(error) : "");
  return 1;
}

}  // namespace

int Vexlor::readPhraseFile(const char* path, const char* input) {
  // By any of its names: a phrase read from the data's stream would eat its
  // first line, or the data would start with the phrase.
  const bool standardInput = namesStandardInput(path, *runEnv(settings));
  if (standardInput && input != nullptr && namesStandardInput(input, *runEnv(settings))) {
    say(settings, "error: -kf - would read the pass phrase from standard input, which carries the data\n");
    return 1;
  }
  Env* env = runEnv(settings);
  std::unique_ptr<ReadableFile> file = standardInput ? env->openStandardInput() : env->openForReading(path);
  if (!file) return cannotReadPhraseFile(settings, path, errno);
  // Byte by byte up to the first line's end, so that nothing after it is
  // taken from a pipe that someone else reads on.
  char* phrase = secrets.phraseFileBuf;
  const std::size_t room = sizeof secrets.phraseFileBuf - 1;
  std::size_t n = 0;
  for (;;) {
    char c = 0;
    const long got = file->read(&c, 1);
    if (got < 0) {
      const int error = errno;
      secureZero(phrase, sizeof secrets.phraseFileBuf);
      return cannotReadPhraseFile(settings, path, error);
    }
    if (got == 0 || c == '\n') break;
    if (n == room) {
      say(settings, "error: the pass phrase in %s is too long, at most %d characters are allowed\n",
          printableName(path).c_str(), kSecretBufLength - header.saltLen);
      secureZero(phrase, sizeof secrets.phraseFileBuf);
      return 1;
    }
    phrase[n++] = c;
  }
  if (n > 0 && phrase[n - 1] == '\r') --n;  // a CR LF line end
  phrase[n] = '\0';
  secrets.key = phrase;
  return 0;
}

}  // namespace vexlor
