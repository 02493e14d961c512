#include "app/pass_phrase.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/console.h"

namespace vexlor {

const char* const pszValidChars = "!\"%&/()=?\\+*#,.;:-<>| _[]{}";

namespace {

const char* strengthLabel(int length) {
  if (length >= 1 && length <= 3) return "   (unsecure)";
  if (length == 4) return "   (very weak)";
  if (length == 5) return "   (weak)";
  return "";
}

constexpr int kEscape = 27;
// A terminal sends the bytes of a sequence together; a lone Escape key is
// followed by nothing for much longer than this.
constexpr std::int64_t kSequenceGapMs = 100;
constexpr int kLongestSequence = 32;

// Key presses as the dialogue sees them: a terminal's escape sequence (an
// arrow, Home, End, a function key: ESC, then '[' or 'O', parameters and a
// final byte) is one key, returned as kEscape, so that none of its bytes
// enter the phrase.  A byte that turns out not to belong to the sequence is
// kept for the next call.
class KeyReader {
 public:
  KeyReader(Env& env, VRG& rg) : env_(env), rg_(rg) {}

  int next() {
    int code = std::exchange(pending_, 0);  // stirred in already when it came
    if (code == 0) {
      code = waitForKeyPress(env_);
      rg_.seed();
    }
    if (code == kEscape) swallowSequence();
    return code;
  }

 private:
  // The next byte if it comes within the gap, else 0.
  int soon() {
    const std::int64_t deadline = getCurrentTime(env_) + kSequenceGapMs;
    for (;;) {
      const int k = peekKeyboard(env_);
      if (k > 0) {
        rg_.seed();
        return k;
      }
      if (getCurrentTime(env_) >= deadline) return 0;
      doSleep(env_, 1);
    }
  }

  void swallowSequence() {
    const int introducer = soon();
    if (introducer == 0) return;
    if (introducer != '[' && introducer != 'O') {
      pending_ = introducer;
      return;
    }
    for (int n = 0; n < kLongestSequence; ++n) {
      const int k = soon();
      if (k == 0) return;
      if (k >= 0x40 && k <= 0x7E) return;  // the final byte
      // Parameters and intermediates of a control sequence; SS3 ('O') has
      // none.
      if (introducer == '[' && k >= 0x20 && k <= 0x3F) continue;
      pending_ = k;
      return;
    }
  }

  Env& env_;
  VRG& rg_;
  int pending_ = 0;
};

}  // namespace

int validCharacter(long code) {
  if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z')) {
    return 1;
  }
  return code > 0 && code < 128 && std::strchr(pszValidChars, static_cast<int>(code)) != nullptr;
}

int checksumDots(const char* phrase) {
  std::uint32_t h = 0;
  for (const char* p = phrase; *p != '\0'; ++p) h = (h << 1) ^ static_cast<unsigned char>(*p);
  return static_cast<int>(h % 9) + 1;
}

int readHiddenLine(char* buffer, int capacity, const char* reference, bool showChecksum,
                   bool showDots, VRG& rg, Env& env) {
  std::FILE* out = dialogueOutput(env);
  std::fprintf(out, ">");
  std::fflush(out);
  int n = 0;
  KeyReader keys(env, rg);
  for (;;) {
    const int code = keys.next();
    if (code == 8) {
      if (n == 0) continue;
      --n;
      std::fprintf(out, "%c %c", 8, 8);
    } else if (code == 10 || code == 13) {
      buffer[n] = '\0';
      break;
    } else if (!validCharacter(code)) {
      std::fprintf(out, " [ignored invalid character]\n>");
      for (int k = 0; k < n; ++k) std::fputc('*', out);
    } else {
      if (n + 1 >= capacity) continue;
      buffer[n] = static_cast<char>(code);
      const bool differs = reference != nullptr &&
                           (std::strlen(reference) <= static_cast<std::size_t>(n) || reference[n] != buffer[n]);
      ++n;
      std::fputc(differs ? '#' : '*', out);
    }
    std::fflush(out);
  }
  std::fprintf(out, "< ");
  if (showChecksum) {
    if (showDots) {
      const int dots = checksumDots(buffer);
      for (int j = 0; j < dots; ++j) std::fprintf(out, ".%s", j % 3 == 2 ? " " : "");
    }
    std::fprintf(out, "%s", strengthLabel(n));
  }
  std::fputc('\n', out);
  return 0;
}

bool enterPassPhrase(char* phrase, char* confirmation, bool encrypting, bool showDots, VRG& rg,
                     Env& env) {
  // Taken before the prompt shows, so that a key typed at once is not echoed.
  prepareKeyboard(env);
  std::FILE* out = dialogueOutput(env);
  for (;;) {
    phrase[0] = '\0';
    std::fprintf(out, "please enter %s key, it will not be displayed:\n",
                 encrypting ? "encryption" : "decryption");
    readHiddenLine(phrase, kEntryCapacity, nullptr, true, showDots, rg, env);
    if (phrase[0] == '\0') {
      std::fputs("exiting...\n", out);
      return false;
    }
    if (!encrypting) return true;
    std::fputs("Please type the key again for confirmation.\n"
               "matching characters are displayed as '*', unmatching as '#'\n",
               out);
    confirmation[0] = '\0';
    readHiddenLine(confirmation, kEntryCapacity, phrase, false, showDots, rg, env);
    if (confirmation[0] == '\0') {
      std::fputs("exiting...\n", out);
      return false;
    }
    if (std::strcmp(phrase, confirmation) == 0) return true;
    std::fputs("mismatch - try again, or enter an empty key to exit.\n", out);
  }
}

}  // namespace vexlor
