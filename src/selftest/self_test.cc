#include "selftest/self_test.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/report_text.h"
#include "crypto/md5.h"
#include "keys/iterations.h"
#include "keys/key_derivation.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {
namespace {

constexpr long kLargestFileSize = 0xFFFFF;
constexpr const char* kPlainFile = "vtest.tmp";
constexpr const char* kContainerFile = "vtest2.tmp";
constexpr const char* kDecryptedFile = "vtest3.tmp";
constexpr const char* kPhraseAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

constexpr int kMemoryCycles = 1000;
constexpr int kMemoryBlockMax = 100000;
// Without a terminal to redraw on, one line per this many cycles.
constexpr int kMemoryCyclesPerLine = 100;
constexpr const char* kFoxText = "The quick brown fox.";

constexpr const char* kSelfTestUsage = "usage: vexlor -selftest [initial_file_size] [delay_msec]";

// An argument read as atol reads it (leading blanks, a sign, decimal digits),
// except that it must be a number through to its end: atol would take "abc"
// or "1k" for 0 or 1 and run a test nobody asked for.
bool readWholeNumber(const char* text, long* value) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0') return false;
  *value = n;
  return true;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* plural(long n) { return n == 1 ? "" : "s"; }

// The scratch files live in whatever folder the test is started in, which
// may not be the user's own: a symbolic link planted at one of the names
// would have the test write through it.  A regular file of the name is an
// earlier test's and is removed; anything else is refused.
bool clearScratchFile(const char* name, Env& env, Reporter& reporter) {
  FileInfo info;
  if (!env.fileInfo(name, &info, false)) return true;
  if (!info.regular) {
    tell(&reporter, "\nerror: %s is %s, not a file of this test; not touched\n", name,
         info.symlink ? "a symbolic link" : "not a regular file");
    return false;
  }
  return env.removeFile(name);
}

void md5Of(const std::vector<unsigned char>& data, long size, std::uint8_t out[16]) {
  VMD5 digest;
  if (size > 0) digest.update(data.data(), static_cast<int>(size));
  std::memcpy(out, digest.digest(), 16);
}

std::string upperHex(const std::uint8_t digest[16]) {
  std::string hex;
  for (int k = 0; k < 16; ++k) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", digest[k]);
    hex += digits;
  }
  return hex;
}

}  // namespace

int singleSelfTest(const char* programPath, long size, long delayMs, Env& env, Reporter& reporter) {
  const long length = size > 0 ? size : 0;
  std::vector<unsigned char> data(static_cast<std::size_t>(length));
  for (auto& byte : data) byte = static_cast<unsigned char>(rand());
  std::uint8_t before[16];
  md5Of(data, length, before);

  for (const char* name : {kPlainFile, kContainerFile, kDecryptedFile}) {
    if (!clearScratchFile(name, env, reporter)) return -1;
  }
  std::unique_ptr<WritableFile> plain = env.createExclusive(kPlainFile, 0666);
  if (!plain) {
    reporter.message("\nunable to open file\n");
    return -1;
  }
  // An empty vector may have no storage at all, which append must not see.
  if (!data.empty()) plain->append(data.data(), data.size());
  plain->close();

  const long phraseLength = rand() % 200 + 5;
  std::string phrase;
  for (long k = 0; k < phraseLength; ++k) phrase += kPhraseAlphabet[rand() % 63];

  // Exit codes are not examined: the digest comparison decides.  So the
  // results of an earlier cycle or run must not be there to be compared: an
  // empty test file, which the encryption refuses, would pass against any
  // old decrypted file.  They were removed above.
  env.runAndWait({programPath, "-e", "-f", "-q", "-k", phrase, kPlainFile, kContainerFile});
  env.runAndWait({programPath, "-d", "-f", "-q", "-k", phrase, kContainerFile, kDecryptedFile});

  std::FILE* decrypted = std::fopen(kDecryptedFile, "rb");
  if (decrypted == nullptr) {
    reporter.message("\nunable to open file (2)\n");
    return -1;
  }
  std::vector<unsigned char> back(static_cast<std::size_t>(length));
  const std::size_t got = back.empty() ? 0 : std::fread(back.data(), 1, back.size(), decrypted);
  std::fclose(decrypted);
  std::uint8_t after[16];
  md5Of(back, length, after);
  if (got < back.size() || std::memcmp(before, after, 16) != 0) {
    tell(&reporter, "\ndigest mismatch,\nfilesize %ld, passphrase \"%s\"\n", size, phrase.c_str());
    return -1;
  }
  tell(&reporter, "test OK, filesize %ld, phraselen %ld, hash %s\n", size, phraseLength, upperHex(after).c_str());
  doSleep(env, static_cast<std::int32_t>(delayMs));
  return 0;
}

int runFileSelfTest(int argc, char** argv, Env& env, Reporter& reporter) {
  srandom(static_cast<unsigned>(getCurrentTime(env)));
  long initialSize = 1;
  long delay = 0;
  if (argc > 2 && !readWholeNumber(argv[2], &initialSize)) {
    tell(&reporter, "error: the initial file size is not a number\n%s\n", kSelfTestUsage);
    return 1;
  }
  if (initialSize < 0) {
    tell(&reporter, "error: initial file size %ld is negative\n%s\n", initialSize, kSelfTestUsage);
    return 1;
  }
  // A negative delay is a number, and means no pause.
  if (argc > 3 && !readWholeNumber(argv[3], &delay)) {
    tell(&reporter, "error: the delay is not a number of milliseconds\n%s\n", kSelfTestUsage);
    return 1;
  }
  if (delay > INT32_MAX) delay = INT32_MAX;
  if (initialSize > kLargestFileSize) {
    tell(&reporter, "file self test: no cycle to run, the initial file size %ld is above %ld\n", initialSize,
         kLargestFileSize);
    return 0;
  }

  const auto start = std::chrono::steady_clock::now();
  for (long size = initialSize; size <= kLargestFileSize; ++size) {
    if (singleSelfTest(argv[0], size, delay, env, reporter) != 0) {
      const long passed = size - initialSize;
      tell(&reporter, "\ntest failed\nfile self test failed at file size %ld after %ld passed cycle%s, %.1f s\n", size,
           passed, plural(passed), secondsSince(start));
      return 1;
    }
  }
  const long cycles = kLargestFileSize - initialSize + 1;
  tell(&reporter, "file self test passed: %ld cycle%s, file sizes %ld to %ld, %.1f s\n", cycles, plural(cycles),
       initialSize, kLargestFileSize, secondsSince(start));
  return 0;
}

namespace {

// The memory test's runs tell their messages, never a progress line: they
// are the test's steps, not the user's data.
class MessagesOnly final : public Reporter {
 public:
  explicit MessagesOnly(Reporter& next) : next_(next) {}
  void message(std::string_view text) override { next_.message(text); }
  void verbose(std::string_view line) override { next_.verbose(line); }

 private:
  Reporter& next_;
};

// Each cycle's key derivation runs for about 50 ms, the count timed once on
// this machine: a thousand cycles then take their time in the records, not
// in the keys.
std::int32_t memoryTestIterations(Env& env) {
  constexpr std::int32_t kCycleKeyTimeMs = 50;
  const std::uint8_t secret[16] = {};
  std::uint8_t key[32];
  std::int32_t count = kMinAutoIterations;
  if (deriveKey(secret, sizeof secret, key, sizeof key, &count, kMaxAutoIterations, kCycleKeyTimeMs,
                nullptr, false, env) != 0) {
    count = kMinAutoIterations;
  }
  return count;
}

}  // namespace

int runMemoryTest(Env& env, Reporter& reporter) {
  srandom(static_cast<unsigned>(std::time(nullptr)));
  MessagesOnly told(reporter);
  Options options;
  options.env = &env;
  options.reporter = &told;
  options.iterations = static_cast<std::uint32_t>(memoryTestIterations(env));
  options.threads = 1;  // one thread, as each cycle has always run
  // The phrase only carries the round trip; it is drawn per run so that no
  // fixed phrase is built into the program.
  char phrase[4] = {};
  for (int k = 0; k < 3; ++k) phrase[k] = static_cast<char>('a' + rand() % 26);

  // On a terminal one counter line is redrawn; in a file or a pipe that
  // would be one endless line, so every hundredth cycle gets a line of its
  // own.
  const bool redraw = env.isTerminal(STDOUT_FILENO);
  const auto start = std::chrono::steady_clock::now();
  auto fail = [redraw, &reporter](const char* message) {
    // A new line keeps the counter line readable.
    tell(&reporter, "%s%s\n", redraw ? "\n" : "", message);
    return 1;
  };

  std::vector<std::uint8_t> block(kMemoryBlockMax);
  std::vector<std::uint8_t> container, back;
  for (int cycle = 1; cycle <= kMemoryCycles; ++cycle) {
    const int n = kMemoryBlockMax - rand() % 50000;
    for (int k = 0; k < n; ++k) block[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(1 + rand() % 255);
    std::memcpy(block.data(), kFoxText, std::strlen(kFoxText) + 1);

    if (!encryptMemory(block.data(), static_cast<std::size_t>(n), phrase, options, &container).ok()) {
      return fail("encrypt failed.");
    }
    if (!decryptMemory(container.data(), container.size(), phrase, options, &back).ok()) {
      return fail("decrypt failed.");
    }
    if (back.size() < static_cast<std::size_t>(n) ||
        std::memcmp(block.data(), back.data(), static_cast<std::size_t>(n)) != 0) {
      return fail("... output mismatch");
    }
    if (redraw) {
      tell(&reporter, "test %d output matches.\r", cycle);
    } else if (cycle % kMemoryCyclesPerLine == 0) {
      tell(&reporter, "test %d output matches.\n", cycle);
    }
  }
  // The counter line ends before the summary.
  tell(&reporter, "%smemory self test passed: %d cycles, %.1f s\n", redraw ? "\n" : "", kMemoryCycles,
       secondsSince(start));
  return 0;
}

}  // namespace vexlor
