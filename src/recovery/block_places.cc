// Where a block may belong: the places it is tried at, the lengths it is
// tried with, and the keystream for each place.
#include <algorithm>
#include <cstring>

#include "crypto/record_kernels.h"
#include "crypto/xor_bytes.h"
#include "format/block_codec.h"
#include "format/layout.h"
#include "recovery/recovery.h"
#include "recovery/walk_constants.h"

namespace vexlor {

using namespace walk;

Recovery::Lengths Recovery::lengthsFitting(int e, int except) {
  // n + 20 rounded up to a multiple of 8: the lengths e - 28 - g for fillers
  // g of 0 to 7, the full block's (no filler) first.
  Lengths lengths;
  for (int g = 0; g < kFillerAlignment; ++g) {
    const int n = e - kHashAndEof - g;
    if (n >= 0 && n <= kMaxBlockDataLength && n != except) lengths.list[lengths.count++] = n;
  }
  return lengths;
}

bool Recovery::verifiesAt(const std::uint8_t* stored, int e, const Lengths& lengths, std::int64_t stream,
                          int* n) {
  return verifiesWith(stored, e, lengths, keystreamAt(stream, e), stream == streamNext_, n);
}

bool Recovery::verifiesWith(const std::uint8_t* stored, int e, const Lengths& lengths, const std::uint8_t* key,
                            bool expected, int* n) {
  if (key == nullptr) return false;
  // Every block but the last is a full one: a shorter length is only worth
  // its SHA-1 where the block deciphers as the last one, unless the header
  // states it and the block stands where the one before it ends (a
  // container cut into blocks of other sizes still decrypts in order).
  const int eof = eofFieldOffset(e);
  const bool last = ((stored[eof] ^ key[eof - kBlockDataOffset]) & kEofFlag) != 0;
  const auto worthTrying = [&](int length) {
    return length >= 0 && length + kHashAndEof <= kBlockDataOffset + e &&
           (length == kFullData || last || (expected && length == lengths.stated));
  };
  if (std::none_of(lengths.list, lengths.list + lengths.count, worthTrying)) return false;
  std::uint8_t* w = work_.data();
  std::memcpy(w, abBlockHeader, kRecordMagicLength);
  std::uint8_t* data = w + kBlockDataOffset;
  std::memcpy(data, stored + kBlockDataOffset, static_cast<std::size_t>(e));
  xorBytes(data, data, key, e);
  for (int k = 0; k < lengths.count; ++k) {
    const int length = lengths.list[k];
    if (!worthTrying(length)) continue;
    int pos = kRecordLengthOffset;
    longToFlat(static_cast<std::uint32_t>(length), w, pos);
    if (checkInnerHash(w, length, e) == BlockCheck::ok) {
      *n = length;
      return true;
    }
  }
  return false;
}

// Where the block at `at` may belong, most likely first: where the last
// block decided on ends.  After bytes that held no block, where its
// distance from that one puts it: a hole of destroyed blocks keeps their
// sizes, so that its index follows from its offset, and with bytes removed
// from the hole it lies one block further.  After intact blocks not ours
// as well, where the distance without them puts it: such blocks were
// inserted, from another container, or repeat our own; it may lie a block
// either way of that, since the stretch inserted began and ended inside
// blocks.  Bytes of any kind inserted inside the expected block leave the
// next one behind them.  Within reach of the last block decided on, the
// places of the blocks around the expected one, for dropped, repeated and
// swapped blocks, for the first few blocks that fail where they stand;
// beyond those they are no likelier than any other, and trying them for
// every block of a long stretch of foreign blocks would cost more than all
// the rest.
Recovery::Candidates Recovery::candidates(std::int64_t at, bool neighbours) const {
  Candidates c;
  c.at[c.count++] = Place{plainNext_, streamNext_, 0, false};
  const std::int64_t expected = plainNext_ / kFullData;
  const auto add = [&](std::int64_t k, bool byOffset) {
    if (k < 0) return;
    for (int i = 0; i < c.count; ++i) {
      if (c.at[i].stream == k * kFullStream) return;
    }
    c.at[c.count++] = Place{k * kFullData, k * kFullStream, 0, byOffset};
  };
  const auto byDistance = [&](std::int64_t distance) {
    const std::int64_t whole = distance / kFullStored;
    add(expected + whole + (distance % kFullStored != 0 ? 1 : 0), true);
    add(expected + whole, true);
  };
  const std::int64_t distance = at - decidedEnd_;
  if (distance > 0) byDistance(distance);
  if (foreign_ > 0) {
    byDistance(distance - foreign_);
    add(expected + (distance - foreign_) / kFullStored - 1, true);
  }
  // Bytes inserted inside the expected block, whatever they were.
  if (distance > 0) add(expected + 1, true);
  if (neighbours && distance <= kReach * kFullStored && neighbourTries_ < kNeighbourTries) {
    for (std::int64_t d = 1; d <= kReach; ++d) {
      add(expected + d, false);
      add(expected - d, false);
    }
  }
  return c;
}

bool Recovery::place(std::int64_t at, int e, const Lengths& lengths, bool neighbours, bool skipExpected,
                     Place* found) {
  const Candidates c = candidates(at, neighbours);
  if (neighbours) ++neighbourTries_;
  for (int k = skipExpected ? 1 : 0; k < c.count; ++k) {
    int n = 0;
    if (!verifiesAt(in_->at(at), e, lengths, c.at[k].stream, &n)) continue;
    *found = c.at[k];
    found->n = n;
    if (found->stream < stream_->start()) takeCopy(behind_);
    return true;
  }
  return false;
}

const std::uint8_t* Recovery::keystreamAt(std::int64_t position, int length) {
  if (position < stream_->start()) return behindAt(position, length);
  // Looking far ahead, past a long hole, the window gives back what lies
  // behind rather than grow: it holds a bounded stretch.
  const std::int64_t beyond = position + length - stream_->start() - kWindowSpan;
  if (beyond > 0) stream_->release(stream_->start() + beyond);
  return stream_->at(position, length);
}

// Only the expected position and the few blocks after it are wanted from
// behind the window: the blocks after a long stretch of inserted bytes
// continue the stream from before it.
const std::uint8_t* Recovery::behindAt(std::int64_t position, int length) {
  if (position < streamNext_ || position + length > streamNext_ + kBehindSpan) return nullptr;
  return copyAt(behind_, streamNext_, position, length);
}

// A copy moves on with what it is asked for, and is brought back only when
// that moves back, which takes blocks that verified out of order; from the
// first block's position it costs the cipher over all the keystream before.
const std::uint8_t* Recovery::copyAt(CipherCopy& copy, std::int64_t keep, std::int64_t position, int length) {
  if (copy.window == nullptr || keep < copy.window->start()) {
    copy.window.reset();
    const bool fromWindow = stream_->cipher() != nullptr && stream_->end() <= keep;
    copy.cipher = fromWindow ? stream_->cipher()->clone() : origin_ ? origin_->clone() : nullptr;
    if (copy.cipher == nullptr) return nullptr;
    copy.window = std::make_unique<KeystreamWindow>(*copy.cipher, fromWindow ? stream_->end() : 0);
  }
  copy.window->release(keep);
  return copy.window->at(position, length);
}

void Recovery::takeCopy(CipherCopy& copy) {
  // No job is in flight here; a worker that ran the old cipher runs the
  // copy from now on.
  const bool workerRunsCipher = ahead_ && ahead_->runsCipher();
  if (workerRunsCipher) ahead_.reset();
  stream_.reset();
  keystream_.reset();
  ownCipher_ = std::move(copy.cipher);
  stream_ = std::move(copy.window);
  if (workerRunsCipher) ahead_ = CheckAhead::start(1, ownCipher_.get());
}

// Once between two blocks decided on, and no more places in all than twice
// the blocks the container has (and a few), each scan at most half of
// what is left, so that a scan for a block that is not ours leaves enough
// for one that is: each place costs the block's SHA-1 and a block of
// keystream, so that all the scans together cost about one decryption more.
// The container's size is known for a file; for a stream, the bytes read
// so far stand for it.
bool Recovery::scanAhead(std::int64_t at, int e, const Lengths& lengths, Place* found) {
  if (scanned_) return false;
  scanned_ = true;
  // Past the candidates place() tried, the blocks around the expected one
  // included if they were.
  const Candidates c = candidates(at, false);
  std::int64_t from = 0;
  for (int k = 0; k < c.count; ++k) from = std::max(from, c.at[k].stream / kFullStream + 1);
  if (at - decidedEnd_ <= kReach * kFullStored && neighbourTries_ <= kNeighbourTries) {
    from = std::max(from, plainNext_ / kFullData + kReach + 1);
  }
  const std::int64_t size = inputSize_ >= 0 ? inputSize_ : in_->end();
  const std::int64_t allowed = (kScanAllowance + 2 * (size / kFullStored) - scanTries_ + 1) / 2;
  for (std::int64_t k = from; k < from + allowed; ++k) {
    ++scanTries_;
    int n = 0;
    const std::int64_t stream = k * kFullStream;
    if (!verifiesWith(in_->at(at), e, lengths, copyAt(scan_, stream, stream, e), false, &n)) continue;
    if (!followerAgrees(at, e, k)) return false;
    // The follower's check took the work buffer.
    verifiesWith(in_->at(at), e, lengths, copyAt(scan_, stream, stream, e), false, &n);
    *found = Place{k * kFullData, stream, n, false};
    takeCopy(scan_);
    return true;
  }
  return false;
}

// A block found far ahead was moved there, or the bytes between were
// removed; in the second case the block behind it, if it is intact and
// the found one is not the last, goes on from there.  A single block moved
// from further on would otherwise take the walk away from the blocks that
// follow it.
bool Recovery::followerAgrees(std::int64_t at, int e, std::int64_t k) {
  if (eofFlagSet(work_.data(), e)) return true;
  const std::int64_t next = at + storedBlockLength(e);
  const StatedBlock after = statedAt(next);
  if (!after.whole || !outerHolds(next, after.n)) return true;
  Lengths asStated;
  asStated.stated = after.n;
  asStated.list[asStated.count++] = after.n;
  const int afterE = encipheredLength(after.n);
  const std::int64_t stream = (k + 1) * kFullStream;
  int n = 0;
  return verifiesWith(in_->at(next), afterE, asStated, copyAt(scan_, k * kFullStream, stream, afterE), true, &n);
}

bool Recovery::openInStep(std::int64_t at, int n, bool* outer, bool* tried) {
  const int e = encipheredLength(n);
  const std::uint8_t* stored = in_->at(at);
  *tried = false;
  if (stream_->cipher() == nullptr || stream_->end() != streamNext_) {
    // Keystream ahead of this block was drawn for a search or a guess (or
    // the cipher runs on a thread of its own): it is taken from the window,
    // and the block checked there by place().
    *outer = outerHolds(at, n);
    return false;
  }
  // In step with the cipher, the usual case: the record kernel checks and
  // deciphers the block in one pass, as decryption does, and the keystream
  // it used is kept for the blocks around it.
  *tried = true;
  std::uint8_t* w = work_.data();
  std::memcpy(w, stored, static_cast<std::size_t>(storedBlockLength(e)));
  const BlockCheck check = openDataBlock(*stream_->cipher(), w, n, e);
  stream_->absorb(stored + kBlockDataOffset, w + kBlockDataOffset, e);
  *outer = check != BlockCheck::outerMismatch;
  if (check == BlockCheck::ok) return true;
  if (check == BlockCheck::innerMismatch) return false;
  return checkInnerHash(w, n, e) == BlockCheck::ok;
}

}  // namespace vexlor
