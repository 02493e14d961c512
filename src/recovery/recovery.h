// Recovery: the decryption of a damaged container (-dr), which delivers every
// block that still verifies and names exactly what was lost.
//
// The format makes this possible: block lengths and outer MD5s are stored in
// the clear, and the writer cuts every block but the last at 30004 bytes, so
// the keystream position of a block (index k: k * 30032), its place in the
// plain text (k * 30004) and, where nothing was inserted or removed before
// it, its offset in the container follow from its index alone.  A damaged
// block is skipped and the next one deciphered at its own position; a block
// whose length field is damaged is bridged by finding the next block by its
// magic and outer MD5, or, when the damage left its size as it was, by the
// lengths that fit that size; a block that fails at its expected position is
// tried where its distance from the last block decided on puts it (after a
// hole of any length) and at the positions of the blocks around it, which
// places dropped, duplicated and swapped blocks.  Lost blocks become zero
// bytes of their length, so that the offsets of everything after them stay
// right.
//
// The search for the next block after damage goes forward only, and the
// outer digests it takes are paid for by the bytes it passes, so that no
// input, however crafted, costs more than a few times a plain decryption.
//
// With workers, the blocks that lie where the one before them ends are
// checked ahead on those threads (CheckAhead): with two or more, while this
// thread copies out the keystream that one more thread runs ahead
// (KeystreamAhead); with one, the worker runs the cipher and this thread
// takes the inner hashes.  Every decision is still taken here, in order, so
// the output and the report are the same for any number of threads.
//
// The parts, one concept each: the header salvage (recovery/header_salvage.h),
// the block walk here, which takes every decision (block_walk.cc) and finds
// where a block belongs (block_places.cc, check_ahead_jobs.cc), the output
// assembly (recovery/output_assembly.h) and the report as data
// (recovery/recovery_report.h).
//
// Ownership: reads from the source it is given (not owned) and writes
// through `records`; holds at most a few dozen blocks of input, keystream
// and reordered output at any time, and copies of the cipher (for the
// keystream behind a long hole), which it wipes.
#ifndef VEXLOR_RECOVERY_RECOVERY_H_
#define VEXLOR_RECOVERY_RECOVERY_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/keystream_window.h"
#include "crypto/symmetric_cipher.h"
#include "recovery/header_salvage.h"
#include "recovery/output_assembly.h"
#include "recovery/recovery_input.h"
#include "recovery/recovery_report.h"
#include "stream/check_ahead.h"
#include "stream/container_header.h"
#include "stream/keystream_ahead.h"
#include "stream/records.h"
#include "stream/settings.h"

namespace vexlor {

class Recovery {
 public:
  explicit Recovery(RecordSource& source, const RunOptions& settings);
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
  // Tells the closing report: blocks recovered and lost, the lost ranges of
  // the output, the skipped ranges of the container, the damage bridged.
  void printReport() const;
  // Whether any plain text is missing from the output.
  bool lostAnything() const { return ledger_.lostAnything(); }
  // What was found, as data; whole once recoverBlocks() returned.
  const RecoveryLedger& ledger() const { return ledger_; }
  // Why readHeader() or openVrnd() gave up; none while they did not.
  SalvageFault fault() const { return fault_; }

 private:
  struct Place {
    std::int64_t plain = 0;
    std::int64_t stream = 0;
    int n = 0;
    bool byOffset = false;  // where its distance from the last block decided on puts it
  };
  // Where a block may belong, most likely first.
  struct Candidates {
    Place at[7 + 2 * 8];
    int count = 0;
  };
  // A keystream of its own beside the window's, on a copy of the cipher.
  struct CipherCopy {
    std::unique_ptr<VSymmetricCipher> cipher;
    std::unique_ptr<KeystreamWindow> window;
  };
  // The data lengths a block is tried with; `stated`, if any (else -1), is
  // the one its header gives.
  struct Lengths {
    int stated = -1;
    int count = 0;
    int list[kFillerAlignment] = {};  // one for each filler length
  };
  // What the header of a block at some offset says.
  struct StatedBlock {
    bool magic = false;     // the block magic and the length field are there
    bool inRange = false;   // the length is within the format's bounds
    int n = 0;              // then: the data length
    std::int64_t size = 0;  // and the stored block's length
    bool whole = false;     // and the input holds all of it
  };

  // Opens the block at `at`, of the data length its header states, at the
  // expected position when the cipher stands there; true when it verifies
  // (the plain text then at work_ + 8).  *outer: its outer hash holds.
  // *tried: it was tried at the expected position.
  bool openInStep(std::int64_t at, int n, bool* outer, bool* tried);
  Candidates candidates(std::int64_t at, bool neighbours) const;
  // Tries the block at `at` (e enciphered bytes) with each of `lengths` at
  // its candidate places (the places of the blocks around the expected one
  // only with `neighbours`; the expected one not when `skipExpected`).  True
  // and *found set when one verifies; the plain text is then at work_ + 8.
  bool place(std::int64_t at, int e, const Lengths& lengths, bool neighbours, bool skipExpected,
             Place* found);
  bool verifiesAt(const std::uint8_t* stored, int e, const Lengths& lengths, std::int64_t stream,
                  int* n);
  // The same with the block's keystream at hand (null: none); `expected`:
  // at the expected position.
  bool verifiesWith(const std::uint8_t* stored, int e, const Lengths& lengths, const std::uint8_t* key,
                    bool expected, int* n);
  static Lengths lengthsFitting(int e, int except);
  // The keystream for a candidate: from the window, which after a long hole
  // gives back what lies behind to look ahead; from the expected position
  // on, once given back, from a copy of the cipher brought there.  Null
  // when there is none.
  const std::uint8_t* keystreamAt(std::int64_t position, int length);
  const std::uint8_t* behindAt(std::int64_t position, int length);
  // The `length` bytes from `position` of the copy's keystream, which keeps
  // nothing before `keep`; the copy is made (or made again, when `keep`
  // lies before it) from the window's cipher when that stands at or before
  // `keep`, else from the first block's position.  Null without a copy.
  const std::uint8_t* copyAt(CipherCopy& copy, std::int64_t keep, std::int64_t position, int length);
  // A block verified with the copy's keystream: that stream goes on, the
  // window's is dropped.
  void takeCopy(CipherCopy& copy);
  // The block at `at`, intact but ours at none of its candidate places, is
  // tried at the places that follow them, as far as the scan's allowance
  // goes: bytes removed before it put it further on than its offset says.
  bool scanAhead(std::int64_t at, int e, const Lengths& lengths, Place* found);
  // Whether the block behind the one at `at` (e enciphered bytes, just
  // verified at index k, its plain text in work_) verifies at index k + 1,
  // or cannot tell.
  bool followerAgrees(std::int64_t at, int e, std::int64_t k);
  // The block that ends at `end` was decided on.
  void decided(std::int64_t end);
  // Hands a verified block at *found (its plain text at block + 8), or a
  // lost one, to the output.
  int deliver(const Place& found, bool lost, bool uncertain, std::int64_t at,
              const std::uint8_t* block);
  // Delivers a verified block that takes `size` container bytes from `at`.
  int accept(const Place& found, std::int64_t at, std::int64_t size, const std::uint8_t* block);
  // Reads as much of the input as the header at `at` asks for.
  StatedBlock statedAt(std::int64_t at);
  // Decides on every block from the first one to the end of the input.  0,
  // or a write error's result.
  int walkBlocks();
  // Decides on what lies at `at`; *next: where the walk goes on, -1 when the
  // input ended inside a block.  0, or a write error's result.
  int decideAt(std::int64_t at, std::int64_t* next);
  // A block whose header is there, whole; *decided false when its length
  // does not line up, and the search decides.
  int decideStated(std::int64_t at, const StatedBlock& stated, bool* decided);
  int decideByMagic(std::int64_t at, const StatedBlock& stated, std::int64_t* next);
  // A block that lines up but verifies nowhere.
  int loseInSequence(std::int64_t at, const StatedBlock& stated);
  // Starts the workers and the keystream window on `cipher`.
  void startThreads(VSymmetricCipher& cipher, int workers);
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
  // The lost blocks of a hole that runs to the end of the input.
  int estimateTail();
  // The output offset before which no block is tried any more.
  std::int64_t hope() const;
  // The offset of the next block whose magic and outer MD5 hold, from
  // `from` up to `limit`; the end of the input when it comes first; -1 when
  // there is none within the limit.
  std::int64_t findBlock(std::int64_t from, std::int64_t limit);
  // Whether the candidate at `at` (its magic there, `n` in range) is whole
  // and its outer MD5 holds, as far as the search's credit goes.
  bool candidateHolds(std::int64_t at, int n);
  bool outerHolds(std::int64_t at, int n);
  void skip(std::int64_t from, std::int64_t to);
  void note(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void decision(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void advance(const Place& p, int e);

  std::unique_ptr<RecoveryInput> in_;
  const RunOptions& settings_;
  std::int64_t vrndAt_ = 0;
  std::int64_t firstBlockAt_ = 0;

  std::unique_ptr<KeystreamAhead> keystream_;  // null: the window runs the cipher
  std::unique_ptr<KeystreamWindow> stream_;
  std::unique_ptr<CheckAhead> ahead_;
  // The cipher at the first block's keystream, to bring copies of it where
  // the window has passed or has not come yet; once a block verified with
  // a copy's keystream, the window runs on that copy (ownCipher_).
  std::unique_ptr<VSymmetricCipher> origin_;
  CipherCopy behind_;  // from the expected position on, past a long hole
  CipherCopy scan_;    // ahead of the candidates, for bytes removed
  std::unique_ptr<VSymmetricCipher> ownCipher_;
  // How many jobs may be in flight: none after a guess failed, until a
  // block verifies in step again, then twice as many after each one.
  int guessDepth_ = 0;
  std::int64_t guessAt_ = 0;         // where the next job's block is guessed to lie
  std::int64_t guessPlain_ = 0;
  std::int64_t guessStream_ = 0;
  std::unique_ptr<OutputAssembly> out_;
  std::vector<std::uint8_t> work_;   // one block being deciphered
  std::int64_t plainNext_ = 0;       // where the next block is expected
  std::int64_t streamNext_ = 0;
  std::int64_t decidedEnd_ = 0;      // container offset where the last block decided on ends
  std::int64_t foreign_ = 0;         // bytes of intact blocks not ours skipped since then
  bool scanned_ = false;             // a block was scanned for since then
  int neighbourTries_ = 0;           // blocks tried around the expected one since then
  std::int64_t scanTries_ = 0;       // places the scans tried, in all
  std::int64_t inputSize_ = -1;      // the container's size, when known
  std::int64_t reachBlock_ = 0;      // the highest expected index so far
  std::int64_t credit_ = 0;          // outer-digest bytes the search may still spend
  bool tailEstimated_ = false;      // the output ends with the estimated blocks of a hole
  RecoveryLedger ledger_;
  SalvageFault fault_ = SalvageFault::none;
};

}  // namespace vexlor

#endif  // VEXLOR_RECOVERY_RECOVERY_H_
