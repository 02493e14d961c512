#include "engine/recovery.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "crypto/md5.h"
#include "crypto/record_kernels.h"
#include "crypto/secure_zero.h"
#include "crypto/sha1.h"
#include "crypto/xor_bytes.h"
#include "engine/file_header.h"
#include "engine/format.h"
#include "engine/run_log.h"

namespace vexlor {
namespace {

// The writer's block: every block but the last holds this much plain text
// and takes this much keystream.
constexpr std::int64_t kFullData = kChunkLength;
constexpr std::int64_t kFullStream = encipheredLength(kChunkLength);
constexpr std::int64_t kFullStored = kFullStream + 8 + kDigestFieldLength;
// How many blocks either way a block that fails at its place is tried at.
constexpr std::int64_t kReach = 8;
// The largest and the smallest block a reader accepts, as stored.
constexpr std::int64_t kMaxStored = encipheredLength(kMaxBlockDataLength) + 8 + kDigestFieldLength;
constexpr std::int64_t kSmallestStored = encipheredLength(0) + 8 + kDigestFieldLength;
// Header, inner hash, EOF flag field and outer hash: a block's bytes
// besides its data and filler.
constexpr std::int64_t kBlockOverhead = 8 + kInnerHashLength + kEofFieldLength + kDigestFieldLength;
// The most keystream the window holds: the blocks around the expected one,
// those its distance puts a block at, and the guesses ahead, with room.
constexpr std::int64_t kWindowSpan = 24 * kFullStream;
// The most blocks checked ahead at once.
constexpr int kMostGuesses = 8;
// How far from the expected position the copy behind the window goes.
constexpr std::int64_t kBehindSpan = 4 * kFullStream;
// Places the scans for blocks put further on by removed bytes may try
// beyond one for each block the container holds.
constexpr std::int64_t kScanAllowance = 32;
// For how many blocks that fail where they stand, one after another, the
// places of the blocks around the expected one are tried.
constexpr int kNeighbourTries = 4;
// What the search for a block by its magic may spend on outer digests: so
// many bytes for each byte it passes, up to so many in hand.
constexpr std::int64_t kCreditPerByte = 2;
constexpr std::int64_t kCreditCap = 8 * kMaxStored;
// The part of a container a header search looks at: the longest header and
// a whole VRND record behind it.
constexpr std::int64_t kHeadLength = 32 + kMaxHeaderLength + kVrndStoredLength;
constexpr std::uint8_t kVrndStart[8] = {'V', 'R', 'N', 'D', 0, 0, 0, kVrndRecordLength};

std::uint32_t u32(const std::uint8_t* p) {
  int pos = 0;
  return longFromFlat(p, pos);
}
std::uint32_t u16(const std::uint8_t* p) {
  int pos = 0;
  return shortFromFlat(p, pos);
}

}  // namespace

// The container's bytes from the first one not yet handled, read ahead as
// far as a decision needs.
class Recovery::Input {
 public:
  explicit Input(RecordSource& source) : source_(source) {}
  ~Input() {
    if (!bytes_.empty()) secureZero(bytes_.data(), bytes_.size());
  }

  // How many of the `length` bytes from `at` there are, reading them if
  // need be: fewer only at the end of the input.
  std::int64_t have(std::int64_t at, std::int64_t length) {
    while (end() < at + length && !ended_) fill(at + length - end());
    return std::clamp<std::int64_t>(end() - at, 0, length);
  }
  const std::uint8_t* at(std::int64_t offset) const {
    return bytes_.data() + skip_ + static_cast<std::size_t>(offset - start_);
  }
  bool holds(std::int64_t offset, const std::uint8_t* text, int length) {
    return have(offset, length) == length && std::memcmp(at(offset), text, static_cast<std::size_t>(length)) == 0;
  }
  // Where what was read ends: once have() came up short, the input's end.
  std::int64_t end() const { return start_ + static_cast<std::int64_t>(bytes_.size() - skip_); }
  // Gives back the bytes before `offset`.
  void release(std::int64_t offset) {
    if (offset <= start_) return;
    const std::size_t drop = static_cast<std::size_t>(std::min(offset, end()) - start_);
    skip_ += drop;
    start_ += static_cast<std::int64_t>(drop);
    if (skip_ > bytes_.size() - skip_) {
      const std::size_t live = bytes_.size() - skip_;
      std::memmove(bytes_.data(), bytes_.data() + skip_, live);
      bytes_.resize(live);
      skip_ = 0;
    }
  }

 private:
  void fill(std::int64_t wanted) {
    const std::size_t chunk = static_cast<std::size_t>(std::max<std::int64_t>(wanted, 1 << 18));
    const std::size_t had = bytes_.size();
    bytes_.resize(had + chunk);
    const std::int32_t got = source_.read(bytes_.data() + had, static_cast<int>(chunk));
    const std::size_t kept = got > 0 ? static_cast<std::size_t>(got) : 0;
    bytes_.resize(had + kept);
    if (kept < chunk) ended_ = true;
  }

  RecordSource& source_;
  std::vector<std::uint8_t> bytes_;
  std::size_t skip_ = 0;     // released bytes at the front of bytes_
  std::int64_t start_ = 0;   // container offset of bytes_[skip_]
  bool ended_ = false;
};

Recovery::Recovery(RecordSource& source, const Settings& settings)
    : in_(std::make_unique<Input>(source)), settings_(settings), work_(kRecordBufferLength) {}

Recovery::~Recovery() { secureZero(work_.data(), work_.size()); }

void Recovery::note(const char* fmt, ...) {
  char line[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  notes_.emplace_back(line);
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
  const std::int64_t held = in_->have(0, kHeadLength);
  const std::uint8_t* p = in_->at(0);
  auto fail = [](const char* why) {
    std::printf("nothing can be recovered: %s\n", why);
    return 1;
  };
  if (held < 32 + 10 + kVrndStoredLength) return fail("the input is too short for a container");
  auto warning = [warn](const char* text) {
    if (warn) std::printf("warning: %s\n", text);
  };
  if (std::memcmp(p, abHeaderNew, 8) != 0) warning("the container's magic is damaged");
  if (std::memcmp(p + 8, abHeaderTrunc, 4) != 0) warning("the line-ending probe is damaged");

  // The VRND record lies behind the header; a damaged length field is found
  // out by looking for the record itself.
  const std::uint32_t stated = u32(p + 12);
  std::int64_t vrnd = -1;
  if (stated >= 10 && stated <= kMaxHeaderLength && in_->holds(32 + stated, kVrndStart, 8)) {
    vrnd = 32 + stated;
  } else {
    const std::uint8_t* hit = nullptr;
    for (std::int64_t at = 32 + 10; at + 8 <= std::min<std::int64_t>(held, 32 + kMaxHeaderLength + 8); ++at) {
      if (std::memcmp(p + at, kVrndStart, 8) == 0) {
        hit = p + at;
        break;
      }
    }
    if (hit != nullptr) {
      vrnd = hit - p;
      warning("the header length field is damaged; the VRND record was found behind the header");
    } else if (stated >= 10 && stated <= kMaxHeaderLength && 32 + stated + kVrndStoredLength <= held) {
      vrnd = 32 + stated;  // the record's own magic is what is damaged
    } else {
      return fail("the VRND record cannot be found");
    }
  }
  const int L = static_cast<int>(vrnd - 32);
  if (vrnd + kVrndStoredLength > held) return fail("the container ends inside its VRND record");
  VMD5 digest;
  digest.update(p, 16 + L);
  const bool digestHolds = std::memcmp(digest.digest(), p + 16 + L, kDigestFieldLength) == 0;
  if (!digestHolds) warning("the file header's digest does not match; its fields are used as they stand");

  int version = static_cast<int>(u16(p + 16));
  if (version < kVersionOldest || version > kVersionWritten) {
    const bool saltFits = L >= 14 && u16(p + 24) <= kMaxSaltLength && 12 + static_cast<int>(u16(p + 24)) <= L;
    version = saltFits ? kVersionWritten : kVersionWithSalt - 1;
    if (warn) std::printf("warning: the version field is damaged; taken as %x\n", version);
  }
  if (u16(p + 18) != algorithmVc4) warning("the algorithm field is damaged; taken as VC4");
  header.headerLength = L;
  header.headerVersion = version;
  header.headerAlgorithm = algorithmVc4;
  header.headerKeyIterations = static_cast<std::int32_t>(u32(p + 20));
  int extAt = 24;
  if (version >= kVersionWithSalt) {
    const int saltLength = static_cast<int>(u16(p + 24));
    if (saltLength > kMaxSaltLength || 12 + saltLength > L) {
      return fail("the salt length field is damaged, and without the salt there is no key");
    }
    header.saltLen = saltLength;
    std::memcpy(header.salt, p + 26, static_cast<std::size_t>(saltLength));
    extAt = 26 + saltLength;
  } else {
    header.saltLen = 0;
  }
  // The extension only names the target; one the digest does not vouch for
  // is left out.
  if (extAt + 2 <= 16 + L) {
    const int extLength = static_cast<int>(u16(p + extAt));
    if (digestHolds && extAt + 2 + extLength <= 16 + L) {
      takeStoredExtension(reinterpret_cast<const char*>(p + extAt + 2), extLength, originalExt,
                          settings_, warn);
    } else if (extLength != 0 && !digestHolds) {
      warning("the stored extension is ignored, the header does not verify");
    }
  }
  logLine(settings_, "recovery: VRND record at offset %lld", static_cast<long long>(vrnd));
  vrndAt_ = vrnd;
  firstBlockAt_ = vrnd + kVrndStoredLength;
  return 0;
}

int Recovery::openVrnd(VSymmetricCipher& cipher, std::uint8_t* material) {
  std::uint8_t record[kVrndStoredLength];
  std::memcpy(record, in_->at(vrndAt_), sizeof record);
  VMD5 outer;
  outer.update(record, 8 + kVrndRecordLength);
  if (std::memcmp(outer.digest(), record + 8 + kVrndRecordLength, kDigestFieldLength) != 0) {
    std::puts("warning: the VRND record's outer hash does not match; its inner hash decides");
  }
  // Magic and length are constants, covered by the inner hash as written.
  std::memcpy(record, kVrndStart, 8);
  cipher.decrypt(record + 8, kVrndRecordLength);
  VSHA1 inner;
  inner.update(record, 8 + kPhase2MaterialLength);
  const bool holds =
      std::memcmp(inner.digest(), record + 8 + kPhase2MaterialLength, kInnerHashLength) == 0;
  if (holds) std::memcpy(material, record + 8, kPhase2MaterialLength);
  secureZero(record, sizeof record);
  if (!holds) {
    std::puts("nothing can be recovered: the VRND record does not verify under this pass phrase\n"
              "(a wrong pass phrase, or damage to the salt, the iteration count or the record)");
    return 1;
  }
  logLine(settings_, "checked VRND block - ok");
  return 0;
}

// --- blocks -------------------------------------------------------------------------

bool Recovery::outerHolds(std::int64_t at, int n) {
  return checkOuterHash(in_->at(at), encipheredLength(n)) == BlockCheck::ok;
}

Recovery::Lengths Recovery::lengthsFitting(int e, int except) {
  // n + 20 rounded up to a multiple of 8: the lengths e - 28 - g for fillers
  // g of 0 to 7, the full block's (no filler) first.
  Lengths lengths;
  for (int g = 0; g < 8; ++g) {
    const int n = e - 28 - g;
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
  const bool last = ((stored[e] ^ key[e - 8]) & kEofFlag) != 0;
  const auto worthTrying = [&](int length) {
    return length >= 0 && length + 28 <= 8 + e &&
           (length == kFullData || last || (expected && length == lengths.stated));
  };
  if (std::none_of(lengths.list, lengths.list + lengths.count, worthTrying)) return false;
  std::uint8_t* w = work_.data();
  std::memcpy(w, abBlockHeader, 4);
  std::memcpy(w + 8, stored + 8, static_cast<std::size_t>(e));
  xorBytes(w + 8, w + 8, key, e);
  for (int k = 0; k < lengths.count; ++k) {
    const int length = lengths.list[k];
    if (!worthTrying(length)) continue;
    int pos = 4;
    longToFlat(static_cast<std::uint32_t>(length), w, pos);
    VSHA1 inner;
    inner.update(w, 8 + length);
    inner.update(w + length + 28, e - length - 20);
    if (std::memcmp(inner.digest(), w + 8 + length, kInnerHashLength) == 0) {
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
  if ((work_[static_cast<std::size_t>(e)] & kEofFlag) != 0) return true;
  const std::int64_t next = at + e + 8 + kDigestFieldLength;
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

void Recovery::decided(std::int64_t end) {
  decidedEnd_ = end;
  foreign_ = 0;
  scanned_ = false;
  neighbourTries_ = 0;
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
  std::memcpy(w, stored, static_cast<std::size_t>(8 + e + kDigestFieldLength));
  const BlockCheck check = openDataBlock(*stream_->cipher(), w, n, e);
  stream_->absorb(stored + 8, w + 8, e);
  *outer = check != BlockCheck::outerMismatch;
  if (check == BlockCheck::ok) return true;
  if (check == BlockCheck::innerMismatch) return false;
  VSHA1 inner;
  inner.update(w, 8 + n);
  inner.update(w + n + 28, e - n - 20);
  return std::memcmp(inner.digest(), w + 8 + n, kInnerHashLength) == 0;
}

void Recovery::advance(const Place& p, int e) {
  plainNext_ = p.plain + p.n;
  streamNext_ = p.stream + e;
  reachBlock_ = std::max(reachBlock_, plainNext_ / kFullData);
  // Keystream further back than the reach is never asked for again.
  const std::int64_t keep = std::min((reachBlock_ - kReach) * kFullStream, streamNext_);
  if (keep > 0) stream_->release(keep);
}

int Recovery::writeZeros(std::int64_t length) {
  static const std::uint8_t zeros[kChunkLength] = {};
  for (std::int64_t left = length; left > 0;) {
    const int part = static_cast<int>(std::min<std::int64_t>(left, kChunkLength));
    if (const int r = records_->writeBuffer(zeros, part)) return r;
    left -= part;
  }
  *total_ += length;
  return 0;
}

int Recovery::flush(bool final) {
  // A hole (or a lost block) before this can no longer be filled by a block
  // found later: no block is tried that far back.
  const std::int64_t hope = (reachBlock_ - kReach) * kFullData;
  while (!pending_.empty()) {
    auto it = pending_.begin();
    if (it->first < written_ || (endOfPlain_ >= 0 && it->first >= endOfPlain_)) {
      pending_.erase(it);
      continue;
    }
    if (!final && written_ >= hope && (it->first > written_ || it->second.lost)) break;
    if (it->first > written_) {
      // A block that never showed up; all but the last are full blocks.
      const std::int64_t gap = it->first - written_;
      for (std::int64_t at = written_; at < it->first; at += kFullData) {
        lost_.push_back(Range{at, std::min(kFullData, it->first - at), false});
        ++lostBlocks_;
      }
      if (const int r = writeZeros(gap)) return r;
      written_ = it->first;
      lastLostShort_ = false;
      continue;
    }
    Piece& piece = it->second;
    lastLostShort_ = piece.lost && piece.length < kFullData;
    if (piece.lost) {
      lost_.push_back(Range{written_, piece.length, piece.uncertain});
      ++lostBlocks_;
      if (const int r = writeZeros(piece.length)) return r;
    } else {
      if (const int r = records_->writeBuffer(piece.data.data(), static_cast<int>(piece.length))) {
        return r;
      }
      *total_ += piece.length;
      ++recovered_;
    }
    written_ += piece.length;
    pending_.erase(it);
  }
  return 0;
}

int Recovery::deliver(const Place& found, bool lost, bool uncertain, std::int64_t at,
                      const std::uint8_t* block) {
  const auto there = pending_.find(found.plain);
  const bool verifiedThere = there != pending_.end() && !there->second.lost;
  if (lost) {
    if (found.plain < written_ || there != pending_.end()) return 0;
    Piece piece;
    piece.length = found.n;
    piece.lost = true;
    piece.uncertain = uncertain;
    pending_.emplace(found.plain, std::move(piece));
    return flush(false);
  }
  if (found.plain < written_ || verifiedThere) {
    note("block at container offset %lld repeats the block at output offset %lld; dropped",
         static_cast<long long>(at), static_cast<long long>(found.plain));
    return 0;
  }
  if (endOfPlain_ >= 0 && found.plain >= endOfPlain_) {
    note("block at container offset %lld lies behind the last block; dropped",
         static_cast<long long>(at));
    return 0;
  }
  const int e = encipheredLength(found.n);
  if ((block[e] & kEofFlag) != 0) {
    endOfPlain_ = found.plain + found.n;
    endOfLastBlock_ = at + e + 8 + kDigestFieldLength;
  }
  if (found.plain != plainNext_ && !found.byOffset) {
    note("block at container offset %lld is out of place; put at output offset %lld",
         static_cast<long long>(at), static_cast<long long>(found.plain));
  }
  decision("block at container offset %lld: verified, output offset %lld, %d bytes",
           static_cast<long long>(at), static_cast<long long>(found.plain), found.n);
  if (pending_.empty() && found.plain == written_) {
    // The usual case: straight from the block's buffer, no copy.
    if (const int r = records_->writeBuffer(block + 8, found.n)) return r;
    written_ += found.n;
    *total_ += found.n;
    ++recovered_;
    lastLostShort_ = false;
    return 0;
  }
  Piece piece;
  piece.data.assign(block + 8, block + 8 + found.n);
  piece.length = found.n;
  pending_[found.plain] = std::move(piece);
  return flush(false);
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

// A candidate costs its outer MD5, a position looked at earns a few bytes
// of it: on input crafted dense with block headers the search costs a
// bounded multiple of the bytes it passes, while in a damaged container
// candidates are far rarer than that (the credit holds several blocks), so
// that none is passed over.
bool Recovery::candidateHolds(std::int64_t at, int n) {
  const int size = encipheredLength(n) + 8 + kDigestFieldLength;
  if (credit_ < size || in_->have(at, size) != size) return false;
  credit_ -= size;
  return outerHolds(at, n);
}

std::int64_t Recovery::findBlock(std::int64_t from, std::int64_t limit) {
  for (std::int64_t p = from; p <= limit;) {
    // The headers that begin from p to the limit and lie whole in the input.
    const std::int64_t held = in_->have(p, limit + 8 - p);
    if (held < 8) return p + held;  // the end of the input
    const std::uint8_t* base = in_->at(p);
    const auto* hit = static_cast<const std::uint8_t*>(
        std::memchr(base, abBlockHeader[0], static_cast<std::size_t>(held - 7)));
    const std::int64_t passed = hit != nullptr ? hit - base + 1 : held - 7;
    credit_ = std::min(credit_ + passed * kCreditPerByte, kCreditCap);
    if (hit == nullptr) {
      p += passed;
      continue;
    }
    const std::int64_t at = p + (hit - base);
    p = at + 1;
    if (std::memcmp(hit, abBlockHeader, 4) != 0) continue;
    const std::uint32_t n = u32(hit + 4);
    if (n <= static_cast<std::uint32_t>(kMaxBlockDataLength) && candidateHolds(at, static_cast<int>(n))) {
      return at;
    }
  }
  return -1;
}

void Recovery::skip(std::int64_t from, std::int64_t to) {
  if (!skipped_.empty() && skipped_.back().offset + skipped_.back().length == from) {
    skipped_.back().length += to - from;
  } else {
    skipped_.push_back(Range{from, to - from, false});
  }
  decision("container bytes %lld to %lld: no block, skipped", static_cast<long long>(from),
           static_cast<long long>(to - 1));
}

Recovery::StatedBlock Recovery::statedAt(std::int64_t at) {
  StatedBlock b;
  b.magic = in_->holds(at, abBlockHeader, 4) && in_->have(at, 8) == 8;
  const std::uint32_t stated = b.magic ? u32(in_->at(at) + 4) : 0;
  b.inRange = b.magic && stated <= static_cast<std::uint32_t>(kMaxBlockDataLength);
  if (b.inRange) {
    b.n = static_cast<int>(stated);
    b.size = encipheredLength(b.n) + 8 + kDigestFieldLength;
    b.whole = in_->have(at, b.size) == b.size;
  }
  return b;
}

// A block that lies where the one before it ends, whole, is checked by a
// worker at the place that follows the last one: the job holds copies of its
// stored bytes and keystream, since the input and the window move as they
// grow.  Guessing stops at the first block that does not look like one; the
// keystream drawn for a guess that failed stays in the window, where the
// search for that block's place finds it.  A worker that runs the cipher
// starts only in step with it; the keystream it runs through is put in the
// window as each job comes back.
void Recovery::guessAhead(std::int64_t pos) {
  if (ahead_->empty()) {
    if (ahead_->runsCipher() && stream_->end() != streamNext_) return;
    guessAt_ = pos;
    guessPlain_ = plainNext_;
    guessStream_ = streamNext_;
  }
  while (ahead_->inFlight() < guessDepth_) {
    CheckAhead::Job* job = ahead_->vacant();
    if (job == nullptr) return;
    const StatedBlock stated = statedAt(guessAt_);
    if (!stated.whole) return;
    const int n = stated.n;
    const int e = encipheredLength(n);
    const std::int64_t size = stated.size;
    if (!ahead_->runsCipher()) {
      const std::uint8_t* key = stream_->at(guessStream_, e);
      if (key == nullptr) return;
      std::memcpy(job->keystream, key, static_cast<std::size_t>(e));
    }
    std::memcpy(job->block, in_->at(guessAt_), static_cast<std::size_t>(size));
    job->n = n;
    job->e = e;
    job->at = guessAt_;
    job->plain = guessPlain_;
    job->stream = guessStream_;
    ahead_->submit();
    guessAt_ += size;
    guessPlain_ += n;
    guessStream_ += e;
  }
}

void Recovery::takeKeystream(const CheckAhead::Job& job) {
  if (ahead_->runsCipher()) stream_->absorb(in_->at(job.at) + 8, job.block + 8, job.e);
}

void Recovery::dropGuesses() {
  ahead_->retire();
  ahead_->dropUntaken();
  while (const CheckAhead::Job* job = ahead_->oldest()) {
    takeKeystream(*job);
    ahead_->retire();
  }
}

int Recovery::takeChecked(std::int64_t pos, std::int64_t* size) {
  CheckAhead::Job* job = ahead_->oldest();
  if (job == nullptr) return -1;
  takeKeystream(*job);
  bool verified = job->check == BlockCheck::ok && job->at == pos && job->plain == plainNext_ &&
                  job->stream == streamNext_;
  if (verified && ahead_->runsCipher()) {
    verified = checkInnerHash(job->block, job->n, job->e) == BlockCheck::ok;
  }
  if (!verified) {
    // Damage seldom comes alone: the blocks guessed behind this one would
    // mostly be checked for nothing.
    dropGuesses();
    guessDepth_ = 0;
    return -1;
  }
  // Exactly what the walk decides for a block that verifies in step.
  *size = job->e + 8 + kDigestFieldLength;
  if (const int r = accept(Place{plainNext_, streamNext_, job->n, false}, pos, *size, job->block)) {
    return r;
  }
  ahead_->retire();
  return 0;
}

void Recovery::startThreads(VSymmetricCipher& cipher, int workers) {
  // With two workers or more the keystream gets a thread of its own; one
  // worker runs the cipher itself, which costs less than a third thread on
  // two CPUs.
  if (workers >= 2) {
    ahead_ = CheckAhead::start(workers);
    if (ahead_) keystream_ = KeystreamAhead::start(cipher);
  } else if (workers == 1) {
    ahead_ = CheckAhead::start(1, &cipher);
  }
  if (keystream_) {
    stream_ = std::make_unique<KeystreamWindow>(*keystream_);
  } else {
    stream_ = std::make_unique<KeystreamWindow>(cipher);
  }
}

int Recovery::recoverBlocks(VSymmetricCipher& cipher, Records& records, long long* total,
                            int workers) {
  records_ = &records;
  total_ = total;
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
  if (r == 0 && endOfPlain_ < 0 && !truncated_) r = estimateTail();
  if (r == 0) r = flush(true);
  if (r != 0) return r;
  // A short lost block can only have been the last one.
  if (endOfPlain_ < 0 && !lastLostShort_ && !tailEstimated_) {
    truncated_ = true;
    note("no block carrying the EOF flag was found: the container was cut short");
    lost_.push_back(Range{written_, -1, false});
    ++lostBlocks_;
  }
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
  std::int64_t rest = inputEnd_ - decidedEnd_;
  if (rest < kSmallestStored) return 0;
  tailEstimated_ = true;
  std::int64_t plain = std::max(plainNext_, written_);
  for (; rest >= kFullStored + kSmallestStored; rest -= kFullStored, plain += kFullData) {
    if (const int r = deliver(Place{plain, 0, static_cast<int>(kFullData), false}, true, false, 0, nullptr)) {
      return r;
    }
  }
  const int n = static_cast<int>(rest >= kFullStored ? kFullData : rest - kBlockOverhead);
  note("no block verifies in the last %lld bytes; their blocks are lost, the last one's length uncertain",
       static_cast<long long>(inputEnd_ - decidedEnd_));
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
  inputEnd_ = in_->end();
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
  *decided = outer || in_->have(at + stated.size, 1) == 0 || in_->holds(at + stated.size, abBlockHeader, 4);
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
  const bool sized = d >= kSmallestStored && (d - 24) % 8 == 0 && d <= kMaxStored;
  if (sized) {
    const int e = static_cast<int>(d - 24);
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
    truncated_ = true;
    *nextAt = -1;
    return 0;
  }
  if (stated.magic && atEnd && sized && at == decidedEnd_) {
    // The last block, damaged in its length and its contents: nothing
    // follows to place a hole by, so its size is the best guess there is.
    const int e = static_cast<int>(d - 24);
    const int n = e >= kFullStream ? static_cast<int>(kFullData) : e - 28;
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

void Recovery::printReport() const {
  for (const std::string& line : notes_) std::printf("damage: %s\n", line.c_str());
  for (const Range& r : skipped_) {
    const bool behind = endOfLastBlock_ >= 0 && r.offset >= endOfLastBlock_ &&
                        r.offset + r.length >= inputEnd_;
    std::printf("%s: container offset %lld, %lld bytes\n",
                behind ? "ignored after the last block" : "skipped", static_cast<long long>(r.offset),
                static_cast<long long>(r.length));
  }
  for (const Range& r : lost_) {
    if (r.length < 0) {
      std::printf("lost: output offset %lld to the end, length unknown\n",
                  static_cast<long long>(r.offset));
    } else {
      std::printf("lost: output offset %lld, %lld bytes%s\n", static_cast<long long>(r.offset),
                  static_cast<long long>(r.length), r.uncertain ? " (length uncertain)" : "");
    }
  }
  std::printf("recovery: %d block%s recovered, %d lost%s\n", recovered_, recovered_ == 1 ? "" : "s",
              lostBlocks_, lostAnything() ? "" : "; every block verified");
}

}  // namespace vexlor
