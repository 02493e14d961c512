/*
 * Gathers the lost and skipped ranges while recovery runs and prints them at its close. The
 * printing only reads the ledger, so it tells no more than was entered by then.
 */
#include "recovery/recovery_report.h"

#include "stream/run_log.h"

namespace vexlor {

void RecoveryLedger::addLost(const Range& range, Reporter* reporter) {
  report.lost.push_back(range);
  ++lostBlocks;
  if (reporter != nullptr) reporter->lost(range);
}

void RecoveryLedger::addSkipped(std::int64_t from, std::int64_t to) {
  std::vector<Range>& skipped = report.skipped;
  // Only the last range is compared, so merging relies on ascending calls: 100 to 150, then 150 to
  // 180, becomes one range of 80 bytes at 100.
  if (!skipped.empty() && skipped.back().offset + skipped.back().length == from) {
    skipped.back().length += to - from;
  } else {
    skipped.push_back(Range{from, to - from, false});
  }
}

namespace {

void tellSkipped(const RunOptions& settings, const RecoveryLedger& ledger) {
  for (const Range& r : ledger.report.skipped) {
    // Told as ignored only when the range starts at or after the last block's end and reaches the
    // input's end; a negative endOfLastBlock rules that out.
    const bool behind = ledger.endOfLastBlock >= 0 && r.offset >= ledger.endOfLastBlock &&
                        r.offset + r.length >= ledger.inputEnd;
    say(settings, "%s: container offset %lld, %lld bytes\n",
        behind ? "ignored after the last block" : "skipped", static_cast<long long>(r.offset),
        static_cast<long long>(r.length));
  }
}

void tellLost(const RunOptions& settings, const RecoveryLedger& ledger) {
  for (const Range& r : ledger.report.lost) {
    // A negative length stands for a loss of unknown size, so it is sorted out before a byte count
    // is printed.
    if (r.length < 0) {
      say(settings, "lost: output offset %lld to the end, length unknown\n",
          static_cast<long long>(r.offset));
    } else {
      say(settings, "lost: output offset %lld, %lld bytes%s\n", static_cast<long long>(r.offset),
          static_cast<long long>(r.length), r.uncertain ? " (length uncertain)" : "");
    }
  }
}

}  // namespace

void tellRecoveryReport(const RunOptions& settings, const RecoveryLedger& ledger) {
  for (const std::string& line : ledger.notes) say(settings, "damage: %s\n", line.c_str());
  tellSkipped(settings, ledger);
  tellLost(settings, ledger);
  say(settings, "recovery: %d block%s recovered, %d lost%s\n", ledger.recovered,
      ledger.recovered == 1 ? "" : "s", ledger.lostBlocks,
      ledger.lostAnything() ? "" : "; every block verified");
}

}  // namespace vexlor
