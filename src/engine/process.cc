// What every run of process() shares: the start, the end with its summary and
// closing lines, the output file, and docrypt().
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "app/console.h"
#include "engine/run_state.h"
#include "engine/vexlor.h"

namespace vexlor {
namespace {

// Clears a progress line of up to 78 characters.
const char* const pszBlank78 =
    "                                                                              ";

}  // namespace

int Vexlor::process() {
  if (memIn == nullptr && !infileHandle) {
    infileHandle.reset(std::fopen(infile.fullname.c_str(), "rb"));
    if (!infileHandle) return errorOpenFile(infile.fullname.c_str(), "input");
  }
  RunState run;
  run.startTime = getCurrentTime();
  run.label = testMode != noTest ? (encrypt ? "hashing " : "testing ")
                                 : (encrypt ? "encrypting " : "decrypting ");
  const int result = encrypt ? encryptBranch(run) : decryptBranch(run);
  return result != 0 ? result : finishRun(run);
}

int Vexlor::docrypt(std::uint8_t* data, std::int32_t* length, int encryptFlag) {
  if (encryptFlag) {
    cipher()->encrypt(data, *length);
  } else {
    cipher()->decrypt(data, *length);
  }
  return *length;
}

int Vexlor::createOutput() {
  // The in-memory mode and the tests write no file.  An output that is the
  // input itself was refused before the overwrite question.
  if (memIn != nullptr || testMode != noTest) return 0;
  // A new file gets no more permission than the input has, so decrypting a
  // private file does not leave a readable plain text; an existing target
  // keeps its own bits.
  mode_t mode = 0666;
  struct stat st;
  if (stat(infile.fullname.c_str(), &st) == 0) mode = st.st_mode & 0777;
  const int fd = open(outfileName->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  std::FILE* f = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (f == nullptr) {
    if (fd >= 0) close(fd);
    return errorOpenFile(outfileName->c_str(), "output");
  }
  outfileHandle.reset(f);
  return 0;
}

int Vexlor::closeOutput() {
  if (!outfileHandle) return 0;
  // Buffered bytes reach the file only now; a full disk may show up here.
  std::FILE* f = outfileHandle.release();
  const bool ok = std::fflush(f) == 0 && !std::ferror(f);
  if (std::fclose(f) != 0 || !ok) {
    std::puts("\n\nWRITE ERROR - probably disk full");
    return 1;
  }
  return 0;
}

int Vexlor::finishRun(RunState& run) {
  if (tellProgress(run.label, run.total, run.total, run.startTime) > 0) std::putchar('\n');
  long long seconds = (getCurrentTime() - run.startTime) / 1000;
  if (seconds < 1) seconds = 1;
  if (testMode == noTest && closeOutput() != 0) return 1;
  infileHandle.reset();

  if (encrypt && testMode == outerTest) {
    printHashReport(run);
    return 0;
  }
  if (memIn == nullptr && quiet != quietOutput) {
    std::printf("%s\r%s %lld bytes at %lld k/sec\n", pszBlank78, encrypt ? "encrypted" : "decrypted",
                run.total, run.total / 1024 / seconds);
  }
  if (quiet == normalOutput) {
    if (testMode == outerTest) {
      std::puts("\n*** outer integrity checked - OK ***");
    } else if (testMode == innerTest) {
      std::puts("\n*** full integrity checked - OK ***");
    } else if (guiMode) {
      std::puts(encrypt ? "\n*** ENCRYPTION DONE. ***" : "\n*** DECRYPTION DONE. ***");
    }
  }
  return 0;
}

void Vexlor::printHashReport(RunState& run) {
  const std::uint8_t* md5 = run.md5.digest();
  if (hashKind == hashNone) {
    std::printf("%s\nMD5  hash over %s:   (%lld bytes)\n\n     ", pszBlank78,
                infile.fullname.c_str(), run.total);
    for (int i = 0; i < 16; ++i) {
      std::printf("%02X%s%s", md5[i], i % 2 == 1 ? " " : "", i % 4 == 3 ? " " : "");
    }
    std::putchar('\n');
    return;
  }
  if (hashKind % 2 == 1) {
    for (int i = 0; i < 16; ++i) std::printf("%02X", md5[i]);
  }
  if (hashKind > hashMd5) {
    const std::uint8_t* sha1 = run.sha1.digest();
    for (int i = 0; i < 20; ++i) std::printf("%02X", sha1[i]);
  }
  std::putchar('\n');
}

}  // namespace vexlor
