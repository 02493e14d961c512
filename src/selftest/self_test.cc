#include "selftest/self_test.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/env.h"
#include "crypto/md5.h"
#include "engine/vexlor.h"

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
constexpr const char* kFoxText = "The quick brown fox.";

// The scratch files live in whatever folder the test is started in, which
// may not be the user's own: a symbolic link planted at one of the names
// would have the test write through it.  A regular file of the name is an
// earlier test's and is removed; anything else is refused.
bool clearScratchFile(const char* name) {
  FileInfo info;
  if (!Env::Current()->fileInfo(name, &info, false)) return true;
  if (!info.regular) {
    std::printf("\nerror: %s is %s, not a file of this test; not touched\n", name,
                info.symlink ? "a symbolic link" : "not a regular file");
    return false;
  }
  return Env::Current()->removeFile(name);
}

void md5Of(const std::vector<unsigned char>& data, long size, std::uint8_t out[16]) {
  VMD5 digest;
  if (size > 0) digest.update(data.data(), static_cast<int>(size));
  std::memcpy(out, digest.digest(), 16);
}

}  // namespace

int singleSelfTest(const char* programPath, long size, long delayMs) {
  const long length = size > 0 ? size : 0;
  std::vector<unsigned char> data(static_cast<std::size_t>(length));
  for (auto& byte : data) byte = static_cast<unsigned char>(rand());
  std::uint8_t before[16];
  md5Of(data, length, before);

  for (const char* name : {kPlainFile, kContainerFile, kDecryptedFile}) {
    if (!clearScratchFile(name)) return -1;
  }
  std::unique_ptr<WritableFile> plain = Env::Current()->createExclusive(kPlainFile, 0666);
  if (!plain) {
    std::puts("\nunable to open file");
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
  std::fflush(stdout);
  Env::Current()->runAndWait({programPath, "-e", "-f", "-q", "-k", phrase, kPlainFile, kContainerFile});
  Env::Current()->runAndWait({programPath, "-d", "-f", "-q", "-k", phrase, kContainerFile, kDecryptedFile});

  std::FILE* decrypted = std::fopen(kDecryptedFile, "rb");
  if (decrypted == nullptr) {
    std::puts("\nunable to open file (2)");
    return -1;
  }
  std::vector<unsigned char> back(static_cast<std::size_t>(length));
  const std::size_t got = back.empty() ? 0 : std::fread(back.data(), 1, back.size(), decrypted);
  std::fclose(decrypted);
  std::uint8_t after[16];
  md5Of(back, length, after);
  if (got < back.size() || std::memcmp(before, after, 16) != 0) {
    std::printf("\ndigest mismatch,\nfilesize %ld, passphrase \"%s\"\n", size, phrase.c_str());
    return -1;
  }
  std::printf("test OK, filesize %ld, phraselen %ld, hash ", size, phraseLength);
  for (int k = 0; k < 16; ++k) std::printf("%02X", after[k]);
  std::putchar('\n');
  std::fflush(stdout);
  doSleep(static_cast<std::int32_t>(delayMs));
  return 0;
}

int runFileSelfTest(int argc, char** argv) {
  srandom(static_cast<unsigned>(getCurrentTime()));
  const long initialSize = argc > 2 ? std::atol(argv[2]) : 1;
  const long delay = argc > 3 ? std::atol(argv[3]) : 0;
  if (initialSize < 0) {
    std::printf("error: initial file size %ld is negative\n", initialSize);
    return 1;
  }
  for (long size = initialSize; size <= kLargestFileSize; ++size) {
    if (singleSelfTest(argv[0], size, delay) != 0) {
      std::puts("\ntest failed");
      return 1;
    }
  }
  return 0;
}

int runMemoryTest() {
  srandom(static_cast<unsigned>(std::time(nullptr)));
  auto engine = std::make_unique<Vexlor>();
  engine->rg()->seed();
  // The phrase only carries the round trip; it is drawn per run so that no
  // fixed phrase is built into the program.
  char phrase[4] = {};
  for (int k = 0; k < 3; ++k) phrase[k] = static_cast<char>('a' + rand() % 26);

  std::vector<std::uint8_t> block(kMemoryBlockMax);
  for (int cycle = 1; cycle <= kMemoryCycles; ++cycle) {
    const int n = kMemoryBlockMax - rand() % 50000;
    for (int k = 0; k < n; ++k) block[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(1 + rand() % 255);
    std::memcpy(block.data(), kFoxText, std::strlen(kFoxText) + 1);

    if (engine->encryptMemory(block.data(), n, phrase) != 0) {
      std::puts("encrypt failed.");
      return 1;
    }
    std::vector<std::uint8_t> container(engine->outData(), engine->outData() + engine->outSize());
    if (engine->decryptMemory(container.data(), static_cast<int>(container.size()), phrase) != 0) {
      std::puts("decrypt failed.");
      return 1;
    }
    if (engine->outSize() < n || std::memcmp(block.data(), engine->outData(), static_cast<std::size_t>(n)) != 0) {
      std::puts("... output mismatch");
      return 1;
    }
    std::printf("test %d output matches.\r", cycle);
  }
  return 0;
}

}  // namespace vexlor
