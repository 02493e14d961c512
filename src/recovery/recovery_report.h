// What recovery found, as data: the lost ranges of the output, the skipped
// ranges of the container, the damage it bridged and the counts.  The walk
// and the output assembly fill it as they decide, telling each lost range
// to the run's Reporter as it is known; the closing report is told from it.
#ifndef VEXLOR_RECOVERY_RECOVERY_REPORT_H_
#define VEXLOR_RECOVERY_RECOVERY_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "stream/settings.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {

struct RecoveryLedger {
  RecoveryReport report;           // lost and skipped ranges, the output's length
  std::vector<std::string> notes;  // the damage bridged, in the order found
  int recovered = 0;               // blocks delivered as verified
  int lostBlocks = 0;
  bool truncated = false;          // no block carried the EOF flag
  std::int64_t endOfLastBlock = -1;  // in the container, of the block with the EOF flag
  std::int64_t inputEnd = -1;      // the container's length, once walked

  // Whether any plain text is missing from the output.
  bool lostAnything() const { return !report.lost.empty() || truncated; }
  // A lost block (or a stretch of unknown length) of the output, told to
  // `reporter` (null: nobody) as it is noted.
  void addLost(const Range& range, Reporter* reporter);
  // Container bytes from `from` to `to` that held no usable block; joined
  // to the last range when they follow it.
  void addSkipped(std::int64_t from, std::int64_t to);
};

// The closing report, as the program prints it: the damage bridged, the
// skipped and the lost ranges, then the counts.
void tellRecoveryReport(const RunOptions& settings, const RecoveryLedger& ledger);

}  // namespace vexlor

#endif  // VEXLOR_RECOVERY_RECOVERY_REPORT_H_
