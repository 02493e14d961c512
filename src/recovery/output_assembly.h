// Recovery's output: every block at its place in the plain text, in order,
// and zero bytes of their length for the blocks lost, so that the offsets of
// everything after them stay right.  Blocks that verify out of order wait
// here until the hole before them is filled or can no longer be.
//
// Ownership: writes through the Records it is given (not owned); holds the
// plain text of the waiting blocks.
#ifndef VEXLOR_RECOVERY_OUTPUT_ASSEMBLY_H_
#define VEXLOR_RECOVERY_OUTPUT_ASSEMBLY_H_

#include <cstdint>
#include <map>
#include <vector>

#include "recovery/recovery_report.h"
#include "stream/records.h"

namespace vexlor {

class OutputAssembly {
 public:
  // `total` counts the bytes written; the lost ranges go to `ledger`, and
  // to `reporter` (null: nobody) as they are known.
  OutputAssembly(Records& records, long long* total, RecoveryLedger& ledger, Reporter* reporter);
  ~OutputAssembly();
  OutputAssembly(const OutputAssembly&) = delete;
  OutputAssembly& operator=(const OutputAssembly&) = delete;

  // The `n` verified plain bytes of the block at output offset `plain`.
  // `hope`: no block placed before this output offset is tried any more,
  // so a hole before it is lost.  0, or a write error's result.
  int putVerified(std::int64_t plain, const std::uint8_t* data, int n, std::int64_t hope);
  // A block of `n` bytes at `plain` is lost (`uncertain`: a length guessed).
  int putLost(std::int64_t plain, int n, bool uncertain, std::int64_t hope);
  // Writes what can go out; with `final`, everything, the holes as lost.
  int flush(bool final, std::int64_t hope);

  // Whether a block (verified or lost) waits at `plain`, and whether a
  // verified one does.
  bool waits(std::int64_t plain) const { return pending_.count(plain) != 0; }
  bool verifiedWaits(std::int64_t plain) const;
  // The output offset up to which everything is written.
  std::int64_t written() const { return written_; }
  // Known once the block with the EOF flag verified: nothing goes out
  // behind it.
  std::int64_t endOfPlain() const { return endOfPlain_; }
  void setEndOfPlain(std::int64_t end) { endOfPlain_ = end; }
  // The output ends with a lost block shorter than a full one.
  bool lastLostShort() const { return lastLostShort_; }

 private:
  struct Piece {
    std::vector<std::uint8_t> data;  // empty for a lost block
    std::int64_t length = 0;
    bool lost = false;
    bool uncertain = false;
  };
  int writeZeros(std::int64_t length);
  int fillHole(std::int64_t upTo);
  int writePiece(Piece& piece);

  Records& records_;
  long long* total_;
  RecoveryLedger& ledger_;
  Reporter* reporter_;
  std::map<std::int64_t, Piece> pending_;  // output waiting for a hole to fill
  std::int64_t written_ = 0;
  std::int64_t endOfPlain_ = -1;
  bool lastLostShort_ = false;
};

}  // namespace vexlor

#endif  // VEXLOR_RECOVERY_OUTPUT_ASSEMBLY_H_
