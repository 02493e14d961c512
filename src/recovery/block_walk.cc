#include "recovery/recovery.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "crypto/record_kernels.h"
#include "crypto/secure_zero.h"
#include "format/block_codec.h"
#include "format/layout.h"
#include "recovery/header_salvage.h"
#include "recovery/walk_constants.h"
#include "stream/run_log.h"

namespace vexlor {

using namespace walk;

Recovery::Recovery(RecordSource& source, const RunOptions& settings)
    : in_(std::make_unique<RecoveryInput>(source)), settings_(settings), work_(kRecordBufferLength) {}

Recovery::~Recovery() { secureZero(work_.data(), work_.size()); }

void Recovery::note(const char* fmt, ...) {
  char line[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  ledger_.notes.emplace_back(line);
  logLine(settings_, "%s", line);
}

void Recovery::decision(const char* fmt, ...) {
  if (!settings_.verbose) return;
  va_list args;
  va_start(args, fmt);
  logLineV(settings_, fmt, args);
  va_end(args);
}

// --- file header and VRND record ------------------------------------------------

int Recovery::readHeader(ContainerHeader& header, std::string& originalExt, bool warn) {
  fault_ = salvageHeader(*in_, header, originalExt, settings_, warn, &vrndAt_);
  if (fault_ != SalvageFault::none) return 1;
  firstBlockAt_ = vrndAt_ + kVrndStoredLength;
  return 0;
}

int Recovery::openVrnd(VSymmetricCipher& cipher, std::uint8_t* material) {
  fault_ = openSalvagedVrnd(*in_, vrndAt_, cipher, material, settings_);
  return fault_ != SalvageFault::none ? 1 : 0;
}

// --- blocks -------------------------------------------------------------------------

int Recovery::recoverBlocks(VSymmetricCipher& cipher, Records& records, long long* total,
                            int workers) {
  out_ = std::make_unique<OutputAssembly>(records, total, ledger_, settings_.reporter);
  credit_ = kCreditCap;
  guessDepth_ = kMostGuesses;
  // Taken before any keystream is drawn: the first block's position.
  origin_ = cipher.clone();
  inputSize_ = records.sizeKnown ? records.infileSize : -1;
  startThreads(cipher, workers);
  int r = walkBlocks();
  // The threads have nothing left to do, whatever the way out.
  ahead_.reset();
  stream_.reset();
  keystream_.reset();
  behind_ = CipherCopy{};
  scan_ = CipherCopy{};
  if (r == 0 && out_->endOfPlain() < 0 && !ledger_.truncated) r = estimateTail();
  if (r == 0) r = out_->flush(true, hope());
  if (r != 0) return r;
  // A short lost block can only have been the last one.
  if (out_->endOfPlain() < 0 && !out_->lastLostShort() && !tailEstimated_) {
    ledger_.truncated = true;
    note("no block carrying the EOF flag was found: the container was cut short");
    ledger_.addLost(Range{out_->written(), -1, false}, settings_.reporter);
  }
  ledger_.report.plainBytes = out_->written();
  return 0;
}

// Bytes were left after the last block decided on, none of them a block
// that verified, and no block carried the EOF flag: a hole that runs to the
// end of the input, such as a burst of zeros over the container's tail.
// The blocks it destroyed had the sizes of the writer's blocks, so the
// output keeps its length: full blocks for the whole blocks the bytes hold,
// and a last one of the length the rest allows (uncertain, since its
// filler is unknown).
int Recovery::estimateTail() {
  std::int64_t rest = ledger_.inputEnd - decidedEnd_;
  if (rest < kSmallestStored) return 0;
  tailEstimated_ = true;
  std::int64_t plain = std::max(plainNext_, out_->written());
  for (; rest >= kFullStored + kSmallestStored; rest -= kFullStored, plain += kFullData) {
    if (const int r = deliver(Place{plain, 0, static_cast<int>(kFullData), false}, true, false, 0, nullptr)) {
      return r;
    }
  }
  const int n = static_cast<int>(rest >= kFullStored ? kFullData : rest - kBlockOverhead);
  note("no block verifies in the last %lld bytes; their blocks are lost, the last one's length uncertain",
       static_cast<long long>(ledger_.inputEnd - decidedEnd_));
  return deliver(Place{plain, 0, n, false}, true, true, 0, nullptr);
}

int Recovery::walkBlocks() {
  std::int64_t pos = firstBlockAt_;
  decided(pos);
  for (;;) {
    in_->release(pos);
    if (in_->have(pos, 1) == 0) break;
    std::int64_t next = -1;
    if (const int r = decideAt(pos, &next)) return r;
    if (next < 0) break;
    pos = next;
  }
  ledger_.inputEnd = in_->end();
  return 0;
}

int Recovery::decideAt(std::int64_t at, std::int64_t* next) {
  if (ahead_) {
    guessAhead(at);
    std::int64_t size = 0;
    const int r = takeChecked(at, &size);
    if (r > 0) return r;
    if (r == 0) {
      *next = at + size;
      return 0;
    }
  }
  const StatedBlock stated = statedAt(at);
  if (stated.whole) {
    bool decided = false;
    if (const int r = decideStated(at, stated, &decided)) return r;
    if (decided) {
      *next = at + stated.size;
      return 0;
    }
  }
  return decideByMagic(at, stated, next);
}

int Recovery::decideStated(std::int64_t at, const StatedBlock& stated, bool* decided) {
  const int n = stated.n;
  const int e = encipheredLength(n);
  bool outer = false;
  bool tried = false;
  bool verified = openInStep(at, n, &outer, &tried);
  Place found{plainNext_, streamNext_, n, false};
  Lengths asStated;
  asStated.stated = n;
  asStated.list[asStated.count++] = n;
  // The length is trusted when the outer hash holds over it, or when the
  // next block (or the end) begins where it says this one ends; or when the
  // inner hash, which covers it, holds where the block is expected (the
  // block before a burst that took its outer hash and what follows).
  *decided = outer || in_->have(at + stated.size, 1) == 0 ||
             in_->holds(at + stated.size, abBlockHeader, kRecordMagicLength);
  if (!*decided && !tried) verified = verifiesAt(in_->at(at), e, asStated, streamNext_, &found.n);
  *decided = *decided || verified;
  if (!*decided) return 0;
  if (verified || place(at, e, asStated, outer, tried, &found)) {
    if (!outer) {
      note("block at container offset %lld: its outer hash is damaged, its data verified",
           static_cast<long long>(at));
    }
    return accept(found, at, stated.size, work_.data());
  }
  if (outer) {
    if (scanAhead(at, e, asStated, &found)) return accept(found, at, stated.size, work_.data());
    // Intact as stored, yet ours nowhere: foreign bytes.
    foreign_ += stated.size;
    skip(at, at + stated.size);
    return 0;
  }
  // A length field damaged within the padding leaves the block's size, and
  // so where the next one begins, as it was; only the digests fail.
  if (place(at, e, lengthsFitting(e, n), false, false, &found)) {
    note("block at container offset %lld: its header is damaged; bridged, %d bytes verified",
         static_cast<long long>(at), found.n);
    return accept(found, at, stated.size, work_.data());
  }
  return loseInSequence(at, stated);
}

int Recovery::loseInSequence(std::int64_t at, const StatedBlock& stated) {
  // Only the last block is shorter than a full one.  After bytes that held
  // no block, where this one belongs is a guess that the next block to
  // verify makes better: it is then part of the hole.
  const bool atEnd = in_->have(at + stated.size, 1) == 0;
  if (at != decidedEnd_ || (stated.size != kFullStored && !atEnd)) {
    skip(at, at + stated.size);
    return 0;
  }
  note("block at container offset %lld: damaged, its %d bytes at output offset %lld lost",
       static_cast<long long>(at), stated.n, static_cast<long long>(plainNext_));
  const Place expected{plainNext_, streamNext_, stated.n, false};
  if (const int r = deliver(expected, true, false, at, nullptr)) return r;
  advance(expected, encipheredLength(stated.n));
  decided(at + stated.size);
  return 0;
}

// No block begins at `at` as its header says: find the next one by its
// magic and outer hash; the distance gives this one's size.
int Recovery::decideByMagic(std::int64_t at, const StatedBlock& stated, std::int64_t* nextAt) {
  const std::int64_t next = findBlock(at + 1, at + kMaxStored);
  if (next < 0) {
    skip(at, at + kMaxStored + 1);
    *nextAt = at + kMaxStored + 1;
    return 0;
  }
  *nextAt = next;
  const std::int64_t d = next - at;
  const bool sized = d >= kSmallestStored && (d - kBlockFrame) % kFillerAlignment == 0 && d <= kMaxStored;
  if (sized) {
    const int e = static_cast<int>(d - kBlockFrame);
    Place found;
    if (place(at, e, lengthsFitting(e, -1), false, false, &found)) {
      note("block at container offset %lld: its header is damaged; bridged, %d bytes verified",
           static_cast<long long>(at), found.n);
      return accept(found, at, d, work_.data());
    }
  }
  const bool atEnd = in_->have(next, 1) == 0;
  if (stated.inRange && !stated.whole && atEnd) {
    note("the container ends inside the block at offset %lld", static_cast<long long>(at));
    ledger_.truncated = true;
    *nextAt = -1;
    return 0;
  }
  if (stated.magic && atEnd && sized && at == decidedEnd_) {
    // The last block, damaged in its length and its contents: nothing
    // follows to place a hole by, so its size is the best guess there is.
    const int e = static_cast<int>(d - kBlockFrame);
    const int n = e >= kFullStream ? static_cast<int>(kFullData) : e - kHashAndEof;
    note("block at container offset %lld: damaged, about %d bytes at output offset %lld lost",
         static_cast<long long>(at), n, static_cast<long long>(plainNext_));
    const Place expected{plainNext_, streamNext_, n, false};
    if (const int r = deliver(expected, true, true, at, nullptr)) return r;
    advance(expected, e);
    decided(next);
    return 0;
  }
  // Garbage, or a block lost with its header: a block missing from its
  // place shows as a hole once the next one is placed.
  skip(at, next);
  return 0;
}

std::int64_t Recovery::hope() const { return (reachBlock_ - kReach) * kFullData; }

int Recovery::deliver(const Place& found, bool lost, bool uncertain, std::int64_t at,
                      const std::uint8_t* block) {
  if (lost) {
    if (found.plain < out_->written() || out_->waits(found.plain)) return 0;
    return out_->putLost(found.plain, found.n, uncertain, hope());
  }
  if (found.plain < out_->written() || out_->verifiedWaits(found.plain)) {
    note("block at container offset %lld repeats the block at output offset %lld; dropped",
         static_cast<long long>(at), static_cast<long long>(found.plain));
    return 0;
  }
  if (out_->endOfPlain() >= 0 && found.plain >= out_->endOfPlain()) {
    note("block at container offset %lld lies behind the last block; dropped",
         static_cast<long long>(at));
    return 0;
  }
  const int e = encipheredLength(found.n);
  if (eofFlagSet(block, e)) {
    out_->setEndOfPlain(found.plain + found.n);
    ledger_.endOfLastBlock = at + storedBlockLength(e);
  }
  if (found.plain != plainNext_ && !found.byOffset) {
    note("block at container offset %lld is out of place; put at output offset %lld",
         static_cast<long long>(at), static_cast<long long>(found.plain));
  }
  decision("block at container offset %lld: verified, output offset %lld, %d bytes",
           static_cast<long long>(at), static_cast<long long>(found.plain), found.n);
  return out_->putVerified(found.plain, block + kBlockDataOffset, found.n, hope());
}

int Recovery::accept(const Place& found, std::int64_t at, std::int64_t size, const std::uint8_t* block) {
  if (found.plain == plainNext_ && found.stream == streamNext_) {
    guessDepth_ = std::clamp(2 * guessDepth_, 1, kMostGuesses);
  }
  if (const int r = deliver(found, false, false, at, block)) return r;
  advance(found, encipheredLength(found.n));
  decided(at + size);
  return 0;
}

void Recovery::advance(const Place& p, int e) {
  plainNext_ = p.plain + p.n;
  streamNext_ = p.stream + e;
  reachBlock_ = std::max(reachBlock_, plainNext_ / kFullData);
  // Keystream further back than the reach is never asked for again.
  const std::int64_t keep = std::min((reachBlock_ - kReach) * kFullStream, streamNext_);
  if (keep > 0) stream_->release(keep);
}

void Recovery::decided(std::int64_t end) {
  decidedEnd_ = end;
  foreign_ = 0;
  scanned_ = false;
  neighbourTries_ = 0;
}

// --- blocks -------------------------------------------------------------------------

bool Recovery::outerHolds(std::int64_t at, int n) {
  return checkOuterHash(in_->at(at), encipheredLength(n)) == BlockCheck::ok;
}

// A candidate costs its outer MD5, a position looked at earns a few bytes
// of it: on input crafted dense with block headers the search costs a
// bounded multiple of the bytes it passes, while in a damaged container
// candidates are far rarer than that (the credit holds several blocks), so
// that none is passed over.
bool Recovery::candidateHolds(std::int64_t at, int n) {
  const int size = storedBlockLength(encipheredLength(n));
  if (credit_ < size || in_->have(at, size) != size) return false;
  credit_ -= size;
  return outerHolds(at, n);
}

std::int64_t Recovery::findBlock(std::int64_t from, std::int64_t limit) {
  for (std::int64_t p = from; p <= limit;) {
    // The headers that begin from p to the limit and lie whole in the input.
    const std::int64_t held = in_->have(p, limit + kRecordHeadLength - p);
    if (held < kRecordHeadLength) return p + held;  // the end of the input
    const std::uint8_t* base = in_->at(p);
    const auto* hit = static_cast<const std::uint8_t*>(
        std::memchr(base, abBlockHeader[0], static_cast<std::size_t>(held - kRecordHeadLength + 1)));
    const std::int64_t passed = hit != nullptr ? hit - base + 1 : held - kRecordHeadLength + 1;
    credit_ = std::min(credit_ + passed * kCreditPerByte, kCreditCap);
    if (hit == nullptr) {
      p += passed;
      continue;
    }
    const std::int64_t at = p + (hit - base);
    p = at + 1;
    if (std::memcmp(hit, abBlockHeader, kRecordMagicLength) != 0) continue;
    const std::uint32_t n = longAt(hit + kRecordLengthOffset);
    if (n <= static_cast<std::uint32_t>(kMaxBlockDataLength) && candidateHolds(at, static_cast<int>(n))) {
      return at;
    }
  }
  return -1;
}

void Recovery::skip(std::int64_t from, std::int64_t to) {
  ledger_.addSkipped(from, to);
  decision("container bytes %lld to %lld: no block, skipped", static_cast<long long>(from),
           static_cast<long long>(to - 1));
}

Recovery::StatedBlock Recovery::statedAt(std::int64_t at) {
  StatedBlock b;
  b.magic = in_->holds(at, abBlockHeader, kRecordMagicLength) &&
            in_->have(at, kRecordHeadLength) == kRecordHeadLength;
  const std::uint32_t stated = b.magic ? longAt(in_->at(at) + 4) : 0;
  b.inRange = b.magic && stated <= static_cast<std::uint32_t>(kMaxBlockDataLength);
  if (b.inRange) {
    b.n = static_cast<int>(stated);
    b.size = storedBlockLength(encipheredLength(b.n));
    b.whole = in_->have(at, b.size) == b.size;
  }
  return b;
}

void Recovery::printReport() const { tellRecoveryReport(settings_, ledger_); }

}  // namespace vexlor
