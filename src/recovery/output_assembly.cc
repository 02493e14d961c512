#include "recovery/output_assembly.h"

#include <algorithm>

#include "format/layout.h"

namespace vexlor {
namespace {

// Every block but the last holds this much plain text.
constexpr std::int64_t kFullData = kChunkLength;

}  // namespace

OutputAssembly::OutputAssembly(Records& records, long long* total, RecoveryLedger& ledger,
                               Reporter* reporter)
    : records_(records), total_(total), ledger_(ledger), reporter_(reporter) {}

OutputAssembly::~OutputAssembly() = default;

bool OutputAssembly::verifiedWaits(std::int64_t plain) const {
  const auto there = pending_.find(plain);
  return there != pending_.end() && !there->second.lost;
}

int OutputAssembly::putVerified(std::int64_t plain, const std::uint8_t* data, int n,
                                std::int64_t hope) {
  if (pending_.empty() && plain == written_) {
    // The usual case: straight from the block's buffer, no copy.
    if (const int r = records_.writeBuffer(data, n)) return r;
    written_ += n;
    *total_ += n;
    ++ledger_.recovered;
    lastLostShort_ = false;
    return 0;
  }
  Piece piece;
  piece.data.assign(data, data + n);
  piece.length = n;
  pending_[plain] = std::move(piece);
  return flush(false, hope);
}

int OutputAssembly::putLost(std::int64_t plain, int n, bool uncertain, std::int64_t hope) {
  Piece piece;
  piece.length = n;
  piece.lost = true;
  piece.uncertain = uncertain;
  pending_.emplace(plain, std::move(piece));
  return flush(false, hope);
}

int OutputAssembly::writeZeros(std::int64_t length) {
  static const std::uint8_t zeros[kChunkLength] = {};
  for (std::int64_t left = length; left > 0;) {
    const int part = static_cast<int>(std::min<std::int64_t>(left, kChunkLength));
    if (const int r = records_.writeBuffer(zeros, part)) return r;
    left -= part;
  }
  *total_ += length;
  return 0;
}

// A block that never showed up; all but the last are full blocks.
int OutputAssembly::fillHole(std::int64_t upTo) {
  for (std::int64_t at = written_; at < upTo; at += kFullData) {
    ledger_.addLost(Range{at, std::min(kFullData, upTo - at), false}, reporter_);
  }
  if (const int r = writeZeros(upTo - written_)) return r;
  written_ = upTo;
  lastLostShort_ = false;
  return 0;
}

int OutputAssembly::writePiece(Piece& piece) {
  lastLostShort_ = piece.lost && piece.length < kFullData;
  if (piece.lost) {
    ledger_.addLost(Range{written_, piece.length, piece.uncertain}, reporter_);
    if (const int r = writeZeros(piece.length)) return r;
  } else {
    if (const int r = records_.writeBuffer(piece.data.data(), static_cast<int>(piece.length))) {
      return r;
    }
    *total_ += piece.length;
    ++ledger_.recovered;
  }
  written_ += piece.length;
  return 0;
}

int OutputAssembly::flush(bool final, std::int64_t hope) {
  // A hole (or a lost block) before `hope` can no longer be filled by a
  // block found later: no block is tried that far back.
  while (!pending_.empty()) {
    auto it = pending_.begin();
    if (it->first < written_ || (endOfPlain_ >= 0 && it->first >= endOfPlain_)) {
      pending_.erase(it);
      continue;
    }
    if (!final && written_ >= hope && (it->first > written_ || it->second.lost)) break;
    if (it->first > written_) {
      if (const int r = fillHole(it->first)) return r;
      continue;
    }
    if (const int r = writePiece(it->second)) return r;
    pending_.erase(it);
  }
  return 0;
}

}  // namespace vexlor
