// Vexlor: the command line's run of one input, on top of the library's
// parts.
//
// The library below (stream, recovery, file, lib) knows containers, keys,
// records and whole-or-nothing outputs; what one run of the program adds
// lives here: the input's name and the scan that tells plain files from
// containers, the target's name and the checks and question before it is
// replaced, the pass phrase's copies from the command line, a phrase file
// or the dialogue, the progress line and the closing lines of each
// function (-e, -d, -t, -T, -dr and the digests).  The state of a run is
// held in a few aggregates, each a plain value with its own header: the
// settings (command line and VEXLOR), the names, the container header read
// or written, the secrets, and the records with the source and sink they
// connect.  The cipher and the random generator are objects of their own.
//
// Ownership: the run owns every aggregate, the cipher (from createCipher()
// until init()) and the random generator (for its whole life).  The secrets
// live inside the object for its whole life, on pages locked into memory
// where the system allows it.  A pass phrase from the command line is
// copied into `keyArgument`, a locked block of its own, and `secrets.key`
// then designates that copy; otherwise `secrets.key` designates memory
// owned by someone else (the runner of many files, a test).  init()
// releases everything but the generator and wipes every secret and both
// record buffers.  Not copyable; used by one thread.
#ifndef VEXLOR_CLI_VEXLOR_H_
#define VEXLOR_CLI_VEXLOR_H_

#include <cstdint>
#include <memory>

#include "cli/names.h"
#include "cli/settings.h"
#include "crypto/symmetric_cipher.h"
#include "crypto/vrg.h"
#include "platform/secure_memory.h"
#include "stream/container_header.h"
#include "stream/records.h"
#include "stream/secrets.h"

namespace vexlor {

struct RunState;
class Recovery;

class Vexlor {
 public:
  Vexlor();
  ~Vexlor();
  Vexlor(const Vexlor&) = delete;
  Vexlor& operator=(const Vexlor&) = delete;

  // --- lifecycle --------------------------------------------------------------
  // Back to the initial state: default settings, no names, no input or
  // output, no cipher; secrets and record buffers wiped.  Keeps the random
  // generator.
  void init();
  VSymmetricCipher* cipher() const { return cipherObj.get(); }
  VRG* rg() const { return randomGen.get(); }
  // Every step of the object's runs goes through `env` (null: the POSIX
  // services), the random generator's seeds too.  Not owned.
  void useEnv(Env* env) {
    settings.env = env;
    randomGen->useEnv(env);
  }

  // --- front end (defined in app/) --------------------------------------------
  // Reads the arguments after the program name into the settings.  Returns 0
  // to go on; otherwise the run ends with the code stored in *exitCode.
  int parseCommandLine(int argc, char** argv, int* exitCode);
  // Applies the keywords of the VEXLOR variable's value.
  void applySettings(const char* value);

  // --- messages -------------------------------------------------------------------
  // A diagnostic line, told only in verbose mode.
  void log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Tells "error: can't open <role> file <name>", followed by ": " and the
  // system's reason for the errno value `error` unless it is 0, and returns 1.
  int errorOpenFile(const char* fileName, const char* role, int error);

  // --- file names -----------------------------------------------------------------
  // Opens the input (it is read from this handle for the whole run) and
  // splits its name; 1 when it cannot be opened, after "input file ... not
  // found" when it does not exist, or the open failure with its reason.
  int setInfileName(const char* name);
  int buildTargetFilename();
  void buildAbsoluteOutfileName();
  // Whether something holds the target name `name` now (a dangling link
  // counts); the overwrite question is asked on it.
  bool targetExists(const char* name);
  // Refuses an output that is the input itself; 0 when they differ.
  int checkOutputIsNotInput();
  // For an output named on the command line: refuses to replace a plain
  // file with a container, or a container with plain text, whatever -f
  // says; 0 when the run may go on.
  int checkOutputIsNotAnotherInput();
  // Refuses an output name that the system would refuse at the end: a name
  // longer than its folder allows, a path of PATH_MAX bytes or more, for
  // the target or for the temporary file beside it; 0 when it fits.
  int checkOutputNameFits();

  // --- record I/O (see Records) ---------------------------------------------------
  void putBytes(const void* data, int length, int pos = -1) { records.putBytes(data, length, pos); }
  void putShort(std::uint32_t value, int pos = -1) { records.putShort(value, pos); }
  void putLong(std::uint32_t value, int pos = -1) { records.putLong(value, pos); }
  int writeBuffer(const void* data = nullptr, int length = 0) { return records.writeBuffer(data, length); }
  std::int32_t readBuffer(int length, int offset) { return records.readBuffer(length, offset); }
  int freadmem(void* dest, int size, int count) { return records.freadmem(dest, size, count); }
  std::int32_t getLong(int offset) const { return records.getLong(offset); }

  // --- input scan -----------------------------------------------------------------
  // Takes the input's size and chooses or checks the direction; for a
  // container reads and checks the file header, leaving the input behind it.
  int scanInfile();
  int forceEncrypt(int detected);

  // --- pipelines ------------------------------------------------------------------
  // One pass over the input: encryption, decryption, a test or the digests.
  int process();
  int docrypt(std::uint8_t* data, std::int32_t* length, int encryptFlag);

  // --- progress -------------------------------------------------------------------
  // Whether this run tells its progress: a file run that is not quiet and
  // computes no digests, with a reporter to tell it to.
  bool showsProgress() const;
  // Tells the reporter `done` of `total` bytes, when the run shows progress.
  void tellProgress(long long done, long long total);

  // --- keys -------------------------------------------------------------------------
  // The first line of `path` (- : standard input, unless `input` stands for
  // it, the data) becomes the pass phrase, without its LF or CR LF and
  // unfiltered.
  // 0, or 1 after the message when it cannot be read or is too long.
  int readPhraseFile(const char* path, const char* input);
  int createCipher();
  void setCipherKeyAndIV(const std::uint8_t* keyBytes, const std::uint8_t* vector);
  int setPhase1Keys(std::int32_t minimumTime);
  int setPhase2Keys(const std::uint8_t* bytes, int count);
  // Copies a pass phrase from the command line into keyArgument and lets
  // `secrets.key` designate the copy; the argument itself is overwritten
  // with zero bytes, so that it leaves the process's visible command line.
  // False when no memory could be had for the copy.
  bool takeKeyArgument(char* argument);
  // Wipes the copies of the pass phrase that the engine holds once the
  // phase-1 key no longer needs them; a caller's string is left alone.
  void wipePassPhraseCopies();

  // --- state ------------------------------------------------------------------------
  Settings settings;
  Names names;
  ContainerHeader header;
  Records records;
  Secrets secrets;
  std::unique_ptr<LockedBlock> keyArgument;  // the -k phrase, when one was given
  std::unique_ptr<VSymmetricCipher> cipherObj;
  std::unique_ptr<VRG> randomGen;
  // From the input scan of a recovery (-dr) to the end of the run.
  std::unique_ptr<Recovery> recovery;

 private:
  // Whether the run tells its informational lines at all.
  bool chatty() const { return settings.quiet == normalOutput; }
  int openInput();
  int checkInputFile();
  // The checks on each chunk read for encryption: chunkFault() without a
  // message (the codes below; *total counts the bytes read),
  // reportChunkFault() prints it and gives the run's result.
  enum ChunkFault { chunkSound = 0, chunkReadError, chunkIncomplete, chunkGrew };
  int chunkFault(long long* total, std::int32_t n, bool* last);
  int reportChunkFault(int fault);
  int checkChunk(RunState& run, std::int32_t n, bool* last);
  // Plain text of a verified block to the output: refused when it would
  // drive a terminal; writeBuffer()'s result otherwise.
  int deliverPlainText(const std::uint8_t* data, std::int32_t n);
  // The data blocks of -e, -d, -t and -T through the record loop
  // (pipelined_run.cc), with the workers the run may use.
  int pipelineWorkers() const;
  // The workers that check blocks ahead for recovery.
  int recoveryWorkers() const;
  int workersUpTo(int (*threadsFor)(int cpus)) const;
  int sealRecords(RunState& run);
  int openRecords(RunState& run);
  // The keyless test of an input file read at offsets from `offset` on,
  // each worker reading the records it checks.
  int testRecordsAt(RunState& run, ReadableFile& file, std::int64_t offset);
  int encryptBranch(RunState& run);
  // The input of a digest run: every chunk into the digests.
  int digestWorkers() const;
  int hashInput(RunState& run);
  int decryptBranch(RunState& run);
  int recoveryBranch(RunState& run);
  int finishRun(RunState& run);
  void printHashReport(RunState& run);
  void reportProgress(RunState& run);
  int createOutput();
  // Puts the output in place after a successful run; 1 after its message.
  int closeOutput();
  // After a failed run: removes the output, and after a decryption that
  // damage ended says that -dr delivers every intact block.
  void abandonOutput();
};

}  // namespace vexlor

#endif  // VEXLOR_CLI_VEXLOR_H_
