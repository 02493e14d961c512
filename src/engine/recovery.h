// Recovery: the decryption of a damaged container (-dr), which delivers every
// block that still verifies and names exactly what was lost.
//
// The format makes this possible: block lengths and outer MD5s are stored in
// the clear, and the writer cuts every block but the last at 30004 bytes, so
// the keystream position of a block (index k: k * 30032) and its place in the
// plain text (k * 30004) follow from its index alone.  A damaged block is
// skipped and the next one deciphered at its own position; a block whose
// length field is damaged is bridged by finding the next block by its magic
// and outer MD5; a block that fails at its expected position is tried at the
// positions of the blocks around it, which places dropped, duplicated and
// swapped blocks.  Lost blocks become zero bytes of their length, so that
// the offsets of everything after them stay right.
//
// With workers, the blocks that lie where the one before them ends are
// checked ahead on those threads (CheckAhead): with two or more, while this
// thread copies out the keystream that one more thread runs ahead
// (KeystreamAhead); with one, the worker runs the cipher and this thread
// takes the inner hashes.  Every decision is still taken here, in order, so
// the output and the report are the same for any number of threads.
//
// Ownership: reads from the source it is given (not owned) and writes
// through `records`; holds at most a few dozen blocks of input, keystream
// and reordered output at any time.
#ifndef VEXLOR_ENGINE_RECOVERY_H_
#define VEXLOR_ENGINE_RECOVERY_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crypto/keystream_window.h"
#include "crypto/symmetric_cipher.h"
#include "engine/check_ahead.h"
#include "engine/keystream_ahead.h"
#include "engine/container_header.h"
#include "engine/records.h"
#include "engine/settings.h"

namespace vexlor {

class Recovery {
 public:
  // A stretch of the output or of the container.
  struct Range {
    std::int64_t offset = 0;
    std::int64_t length = 0;  // -1: up to the end, of unknown length
    bool uncertain = false;   // a length guessed from the block's size
  };

  explicit Recovery(RecordSource& source, const Settings& settings);
  ~Recovery();
  Recovery(const Recovery&) = delete;
  Recovery& operator=(const Recovery&) = delete;

  // Reads the file header from the container's first byte and finds the
  // VRND record.  A header whose digest fails is used, with a warning, when
  // its fields lie within the format's bounds.  Fills `header` and, when the
  // header verified, `originalExt`.  0, or 1 after the message.
  int readHeader(ContainerHeader& header, std::string& originalExt, bool warn);
  // Deciphers the VRND record with the phase-1 key installed in `cipher` and
  // checks its inner hash (its outer hash may fail, with a warning); the key
  // material is left in `material`.  0, or 1 after the message.
  int openVrnd(VSymmetricCipher& cipher, std::uint8_t* material);
  // Recovers every block with the phase-2 key installed in `cipher`,
  // writing the plain text through `records`; `total` counts the bytes
  // written.  `workers` threads check blocks ahead (0: none; when they
  // cannot be started, none).  0 also when blocks were lost; a write error
  // gives its result.
  int recoverBlocks(VSymmetricCipher& cipher, Records& records, long long* total, int workers);
  // The closing report: blocks recovered and lost, the lost ranges of the
  // output, the skipped ranges of the container, the damage bridged.
  void printReport() const;
  // Whether any plain text is missing from the output.
  bool lostAnything() const { return !lost_.empty() || truncated_; }

  const std::vector<Range>& lostRanges() const { return lost_; }
  const std::vector<Range>& skippedRanges() const { return skipped_; }

 private:
  class Input;
  struct Piece {
    std::vector<std::uint8_t> data;  // empty for a lost block
    std::int64_t length = 0;
    bool lost = false;
    bool uncertain = false;
  };
  struct Place {
    std::int64_t plain = 0;
    std::int64_t stream = 0;
    int n = 0;
  };
  // What the header of a block at some offset says.
  struct StatedBlock {
    bool magic = false;     // the block magic and the length field are there
    bool inRange = false;   // the length is within the format's bounds
    int n = 0;              // then: the data length
    std::int64_t size = 0;  // and the stored block's length
    bool whole = false;     // and the input holds all of it
  };

  // Tries the block at `at` (e enciphered bytes) with each data length of
  // `lengths` at the expected position and those around it.  True and
  // *found set when one verifies; the plain text is then at work_ + 8.
  // Opens the block at `at`, of the data length its header states, at the
  // expected position when the cipher stands there; true when it verifies
  // (the plain text then at work_ + 8).  *outer: its outer hash holds.
  bool openInStep(std::int64_t at, int n, bool* outer);
  bool place(std::int64_t at, int e, const std::vector<int>& lengths, Place* found);
  bool verifiesAt(const std::uint8_t* stored, int e, const std::vector<int>& lengths,
                  std::int64_t stream, int* n);
  // Hands a verified block at *found (its plain text at block + 8), or a
  // lost one, to the output.
  int deliver(const Place& found, bool lost, bool uncertain, std::int64_t at,
              const std::uint8_t* block);
  // Reads as much of the input as the header at `at` asks for.
  StatedBlock statedAt(std::int64_t at);
  // Decides on every block from the first one to the end of the input.  0,
  // or a write error's result.
  int walkBlocks();
  // Fills the workers' vacant jobs with the blocks that follow the last one
  // guessed, or `pos` when none is in flight, as long as each lies whole
  // where the one before it ends.
  void guessAhead(std::int64_t pos);
  // The checked job for the block at `pos`, delivered and advanced over when
  // it verified in step: 0 and *size set.  -1 when there is none (the jobs
  // in flight are then dropped); a write error gives its result.
  int takeChecked(std::int64_t pos, std::int64_t* size);
  // With a worker running the cipher: the keystream a job moved it over,
  // into the window, in the jobs' order.
  void takeKeystream(const CheckAhead::Job& job);
  // Gives back the oldest job and every other one in flight.
  void dropGuesses();
  int flush(bool final);
  int writeZeros(std::int64_t length);
  // The offset of the next block whose magic and outer MD5 hold, from
  // `from` up to `limit`; the end of the input when it comes first; -1 when
  // there is none within the limit.
  std::int64_t findBlock(std::int64_t from, std::int64_t limit);
  bool outerHolds(std::int64_t at, int n);
  void skip(std::int64_t from, std::int64_t to);
  void note(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void decision(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void advance(const Place& p, int e);

  std::unique_ptr<Input> in_;
  const Settings& settings_;
  std::int64_t vrndAt_ = 0;
  std::int64_t firstBlockAt_ = 0;

  std::unique_ptr<KeystreamAhead> keystream_;  // null: the window runs the cipher
  std::unique_ptr<KeystreamWindow> stream_;
  std::unique_ptr<CheckAhead> ahead_;
  std::int64_t guessAt_ = 0;         // where the next job's block is guessed to lie
  std::int64_t guessPlain_ = 0;
  std::int64_t guessStream_ = 0;
  Records* records_ = nullptr;
  long long* total_ = nullptr;
  std::vector<std::uint8_t> work_;   // one block being deciphered
  std::int64_t plainNext_ = 0;       // where the next block is expected
  std::int64_t streamNext_ = 0;
  std::int64_t reachBlock_ = 0;      // the highest expected index so far
  std::map<std::int64_t, Piece> pending_;  // output waiting for a hole to fill
  std::int64_t written_ = 0;
  std::int64_t endOfPlain_ = -1;     // known once the block with the EOF flag verified
  std::int64_t endOfLastBlock_ = -1; // in the container, of that block
  std::int64_t inputEnd_ = -1;
  bool truncated_ = false;
  bool lastLostShort_ = false;      // the output ends with a lost block shorter than a full one
  int recovered_ = 0;
  int lostBlocks_ = 0;
  std::vector<Range> lost_;
  std::vector<Range> skipped_;
  std::vector<std::string> notes_;
};

}  // namespace vexlor

#endif  // VEXLOR_ENGINE_RECOVERY_H_
