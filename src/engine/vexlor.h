// Vexlor: the engine of one run.
//
// One object carries the whole state of a run: the settings from the command
// line and from VEXLOR, the input and output names, the open streams, the
// blocks of the in-memory mode, the fixed record buffers, the pass phrase
// buffers, the salt and the derived keys, the cipher and the random generator.
// The operations are defined in the folders of the subsystems they belong to
// (app, engine, keys, wipe); this header is their one declaration.
//
// The fields are public: they are the run's state record, which the front
// end fills and the subsystems share, and the tests inspect.
//
// Ownership: the engine owns the names, both streams, the cipher (from
// createCipher() until init()), the random generator (for its whole life) and
// the in-memory output block.  `key` and `memIn` only designate memory owned
// by someone else.  init() releases everything but the generator and wipes
// every secret: pass phrase copies, salt, secret buffer, keys and records.
// Not copyable; used by one thread.
#ifndef VEXLOR_ENGINE_VEXLOR_H_
#define VEXLOR_ENGINE_VEXLOR_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "crypto/symmetric_cipher.h"
#include "crypto/vrg.h"
#include "engine/format.h"

namespace vexlor {

enum OutputLevel : int { normalOutput = 0, quietOutput = 1, halfQuietOutput = 2 };
enum Algorithm : int { algorithmVc4 = 2 };
enum TestMode : int { noTest = 0, outerTest = 1, innerTest = 2 };
enum HashKind : int { hashNone = 0, hashMd5 = 1, hashSha1 = 2, hashBoth = 3 };

// The input name as given, and its parts: fullname == path + base + ext.
// An empty fullname means no input name is set.
struct InputName {
  std::string fullname;
  std::string path;  // up to and including the last '/'
  std::string base;  // last component up to its first '.'
  std::string ext;   // last component from its first '.'
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

struct RunState;

class Vexlor {
 public:
  Vexlor();
  ~Vexlor();
  Vexlor(const Vexlor&) = delete;
  Vexlor& operator=(const Vexlor&) = delete;

  // --- lifecycle (engine/vexlor.cc) -----------------------------------------
  // Back to the initial state: releases names, streams, cipher and the memory
  // output block, wipes all buffers and keys; keeps the random generator.
  void init();
  VSymmetricCipher* cipher() const { return cipherObj.get(); }
  VRG* rg() const { return randomGen.get(); }

  // --- front end (app/) ------------------------------------------------------
  // Reads the arguments after the program name into the settings.  Returns 0
  // to go on; otherwise the run ends with the code stored in *exitCode.
  int parseCommandLine(int argc, char** argv, int* exitCode);
  // Applies the keywords of the VEXLOR variable's value.
  void applySettings(const char* value);
  // The banner, the direction picture and the source and target lines.
  void dumpGUIHeader();
  // Polls until a key is pressed; returns its code (> 0).
  int waitForKey();
  // A diagnostic line, printed only in verbose mode.
  void log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Prints "error: can't open <role> file <name>" and returns 1.
  int errorOpenFile(const char* fileName, const char* role);

  // --- file names (engine/file_names.cc) -----------------------------------
  int setInfileName(const char* name);
  int buildTargetFilename();
  void buildAbsoluteOutfileName();
  // 1 when the target may be written, 0 when the user declined.
  int queryOverwrite(const char* name);
  // Refuses an output that is the input itself; 0 when they differ.
  int checkOutputIsNotInput();

  // --- record I/O (engine/record_io.cc) --------------------------------------
  // pos -1 appends at outLen; any other value patches outBuf at that offset.
  void putBytes(const void* data, int length, int pos = -1);
  void putShort(std::uint32_t value, int pos = -1);
  void putLong(std::uint32_t value, int pos = -1);
  // Writes the record in outBuf (data null) and empties outBuf, or writes a
  // range; to the memory output or the output file, nothing in a test run.
  // 0 success, 1 write error (message printed), 10 memory output full.
  int writeBuffer(const void* data = nullptr, int length = 0);
  // Reads up to `length` bytes to inBuf + offset; 0 or -1 when none are left.
  std::int32_t readBuffer(int length, int offset);
  int freadmem(void* dest, int size, int count);
  std::int32_t getLong(int offset) const;

  // --- input scan (engine/scan.cc) -------------------------------------------
  int scanInfile();
  int forceEncrypt(int detected);

  // --- pipelines (engine/process.cc, encrypt.cc, decrypt.cc, hash_report.cc)
  int process();
  int docrypt(std::uint8_t* data, std::int32_t* length, int encryptFlag);

  // --- progress (engine/progress.cc) ----------------------------------------
  int tellProgress(const char* label, long long done, long long total, long long start);

  // --- in-memory mode (engine/memory_mode.cc) -------------------------------
  int setMemBlock(const std::uint8_t* data, int length);
  int encryptMemory(const std::uint8_t* data, int length, const char* passPhrase);
  int decryptMemory(const std::uint8_t* data, int length, const char* passPhrase);
  const std::uint8_t* outData() const { return memOut.get(); }
  int outSize() const { return memOutSize; }

  // --- keys (keys/) ---------------------------------------------------------
  int readHiddenLine(char* buffer, int capacity, const char* reference, int showChecksum);
  // 1 when a phrase was entered (key then designates keyBuf), 0 on give-up.
  int enterKey();
  void mathHash(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, int operation);
  int keyFromSecret(const std::uint8_t* secret, int secretLength, std::uint8_t* out,
                    int outLength, std::int32_t* iterations, std::int32_t maximum,
                    std::int32_t minimumTime);
  int createCipher();
  void setCipherKeyAndIV(const std::uint8_t* keyBytes, const std::uint8_t* vector);
  int setPhase1Keys(std::int32_t minimumTime);
  int setPhase2Keys(const std::uint8_t* bytes, int count);

  // --- removal (wipe/erase.cc) ------------------------------------------------
  // Overwrites and removes one file; adds the bytes overwritten to total.
  int eraseSingleFile(const char* name, long long& total);

  // --- state -----------------------------------------------------------------
  InputName infile;
  std::string originalExt;                 // stored extension, from its dot
  std::optional<std::string> outfileName;  // unset: no output name yet
  std::int64_t infileSize = 0;
  FileHandle infileHandle;
  FileHandle outfileHandle;
  const std::uint8_t* memIn = nullptr;     // caller's block; set: in-memory mode
  std::unique_ptr<std::uint8_t[]> memOut;
  int memInPos = 0;
  int memInSize = 0;
  int memOutSize = 0;
  int memOutCapacity = 0;
  int encrypt = 0;
  int functionGiven = 0;
  int guiMode = 0;
  int shortNames = 0;
  int showDots = 1;
  int verbose = 0;
  int forceOverwrite = 0;
  int quiet = normalOutput;
  int askAtEnd = 0;
  int algorithm = 0;
  int testMode = noTest;
  int hashKind = hashNone;
  int headerLength = 0;
  int headerVersion = 0;
  int headerAlgorithm = 0;
  std::int32_t headerKeyIterations = 0;
  std::unique_ptr<VSymmetricCipher> cipherObj;
  std::unique_ptr<VRG> randomGen;
  const char* key = nullptr;               // the pass phrase in use, not owned
  char keyBuf[100] = {};
  char keyConfirmBuf[100] = {};
  std::uint8_t secretBuf[kSecretBufLength] = {};
  std::uint8_t inBuf[kRecordBufferLength] = {};
  std::uint8_t outBuf[kRecordBufferLength] = {};
  int outLen = 0;
  std::uint8_t phase1Key[32] = {};
  std::uint8_t phase1IV[8] = {};
  std::uint8_t phase2Key[32] = {};
  std::uint8_t phase2IV[8] = {};
  std::uint8_t salt[kMaxSaltLength] = {};
  std::int32_t keyIterations = 0;
  int saltLen = kSaltLength;

 private:
  bool overlapsOutputBlock(const std::uint8_t* data, int length) const;
  int encryptBranch(RunState& run);
  int decryptBranch(RunState& run);
  int finishRun(RunState& run);
  void printHashReport(RunState& run);
  void reportProgress(RunState& run);
  int createOutput();
  int closeOutput();
  void wipeState();
};

}  // namespace vexlor

#endif  // VEXLOR_ENGINE_VEXLOR_H_
