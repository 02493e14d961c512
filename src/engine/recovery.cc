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
// How many blocks either way a block that fails at its place is tried at.
constexpr std::int64_t kReach = 8;
// The largest block a reader accepts, as stored.
constexpr std::int64_t kMaxStored = encipheredLength(kMaxBlockDataLength) + 8 + kDigestFieldLength;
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
  std::int64_t end() const { return start_ + static_cast<std::int64_t>(bytes_.size() - skip_); }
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

bool Recovery::verifiesAt(const std::uint8_t* stored, int e, const std::vector<int>& lengths,
                          std::int64_t stream, int* n) {
  const std::uint8_t* key = stream_->at(stream, e);
  if (key == nullptr) return false;
  std::uint8_t* w = work_.data();
  std::memcpy(w, abBlockHeader, 4);
  std::memcpy(w + 8, stored + 8, static_cast<std::size_t>(e));
  xorBytes(w + 8, w + 8, key, e);
  for (const int length : lengths) {
    if (length < 0 || length + 28 > 8 + e) continue;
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

bool Recovery::place(std::int64_t at, int e, const std::vector<int>& lengths, Place* found) {
  const std::uint8_t* stored = in_->at(at);
  int n = 0;
  if (verifiesAt(stored, e, lengths, streamNext_, &n)) {
    *found = Place{plainNext_, streamNext_, n};
    return true;
  }
  const std::int64_t k0 = plainNext_ / kFullData;
  for (std::int64_t d = 1; d <= kReach; ++d) {
    for (const std::int64_t k : {k0 + d, k0 - d}) {
      if (k < 0 || k * kFullStream == streamNext_) continue;
      if (verifiesAt(stored, e, lengths, k * kFullStream, &n)) {
        *found = Place{k * kFullData, k * kFullStream, n};
        return true;
      }
    }
  }
  return false;
}

bool Recovery::openInStep(std::int64_t at, int n, bool* outer) {
  const int e = encipheredLength(n);
  const std::uint8_t* stored = in_->at(at);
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
  if (found.plain != plainNext_) {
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

std::int64_t Recovery::findBlock(std::int64_t from, std::int64_t limit) {
  for (std::int64_t p = from; p <= limit; ++p) {
    const std::int64_t held = in_->have(p, 8);
    if (held < 8) return p + held;  // the end of the input
    const std::uint8_t* q = in_->at(p);
    if (std::memcmp(q, abBlockHeader, 4) != 0) continue;
    const std::uint32_t n = u32(q + 4);
    if (n > static_cast<std::uint32_t>(kMaxBlockDataLength)) continue;
    const int size = encipheredLength(static_cast<int>(n)) + 8 + kDigestFieldLength;
    if (in_->have(p, size) == size && outerHolds(p, static_cast<int>(n))) return p;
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
  while (CheckAhead::Job* job = ahead_->vacant()) {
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
    dropGuesses();
    return -1;
  }
  // Exactly what the loop below decides for a block that verifies in step.
  const Place found{plainNext_, streamNext_, job->n};
  if (const int r = deliver(found, false, false, pos, job->block)) return r;
  advance(found, job->e);
  *size = job->e + 8 + kDigestFieldLength;
  ahead_->retire();
  return 0;
}

int Recovery::recoverBlocks(VSymmetricCipher& cipher, Records& records, long long* total,
                            int workers) {
  records_ = &records;
  total_ = total;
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
  const int r = walkBlocks();
  // The threads have nothing left to do, whatever the way out.
  ahead_.reset();
  stream_.reset();
  keystream_.reset();
  if (r != 0) return r;
  if (const int f = flush(true)) return f;
  // A short lost block can only have been the last one.
  if (endOfPlain_ < 0 && !lastLostShort_) {
    truncated_ = true;
    note("no block carrying the EOF flag was found: the container was cut short");
    lost_.push_back(Range{written_, -1, false});
  }
  return 0;
}

int Recovery::walkBlocks() {
  std::int64_t pos = firstBlockAt_;
  for (;;) {
    in_->release(pos);
    if (in_->have(pos, 1) == 0) break;
    if (ahead_) {
      guessAhead(pos);
      std::int64_t size = 0;
      const int r = takeChecked(pos, &size);
      if (r > 0) return r;
      if (r == 0) {
        pos += size;
        continue;
      }
    }
    const StatedBlock stated = statedAt(pos);
    if (stated.inRange) {
      const int n = stated.n;
      const int e = encipheredLength(n);
      const std::int64_t size = stated.size;
      bool outer = false;
      const bool verified = stated.whole && openInStep(pos, n, &outer);
      // The length is trusted when the outer hash holds over it, or when the
      // next block (or the end) begins where it says this one ends.
      const bool linesUp = stated.whole && (outer || in_->have(pos + size, 1) == 0 ||
                                     in_->holds(pos + size, abBlockHeader, 4));
      if (linesUp) {
        Place found{plainNext_, streamNext_, n};
        if (verified || place(pos, e, {n}, &found)) {
          if (!outer) {
            note("block at container offset %lld: its outer hash is damaged, its data verified",
                 static_cast<long long>(pos));
          }
          if (const int r = deliver(found, false, false, pos, work_.data())) return r;
          advance(found, e);
        } else {
          note("block at container offset %lld: damaged, its %d bytes at output offset %lld lost",
               static_cast<long long>(pos), n, static_cast<long long>(plainNext_));
          const Place expected{plainNext_, streamNext_, n};
          if (const int r = deliver(expected, true, false, pos, nullptr)) return r;
          advance(expected, e);
        }
        pos += size;
        continue;
      }
    }
    // No block begins here as its header says: find the next one by its
    // magic and outer hash; the distance gives this one's size.
    const std::int64_t next = findBlock(pos + 1, pos + kMaxStored);
    if (next < 0) {
      skip(pos, pos + kMaxStored + 1);
      pos += kMaxStored + 1;
      continue;
    }
    const std::int64_t d = next - pos;
    if (d >= 56 && (d - 24) % 8 == 0 && d <= kMaxStored) {
      const int e = static_cast<int>(d - 24);
      std::vector<int> lengths;
      for (int g = 0; g < 8; ++g) {
        if (e - 28 - g >= 0 && e - 28 - g <= kMaxBlockDataLength) lengths.push_back(e - 28 - g);
      }
      Place found;
      if (place(pos, e, lengths, &found)) {
        note("block at container offset %lld: its header is damaged; bridged, %d bytes verified",
             static_cast<long long>(pos), found.n);
        if (const int r = deliver(found, false, false, pos, work_.data())) return r;
        advance(found, e);
        pos = next;
        continue;
      }
    }
    const bool atEnd = in_->have(next, 1) == 0;
    if (stated.inRange && !stated.whole && atEnd) {
      note("the container ends inside the block at offset %lld", static_cast<long long>(pos));
      truncated_ = true;
      pos = next;
      break;
    }
    if (stated.magic && atEnd && d >= 56 && (d - 24) % 8 == 0 && d <= kMaxStored) {
      // The last block, damaged in its length and its contents: nothing
      // follows to place a hole by, so its size is the best guess there is.
      const int e = static_cast<int>(d - 24);
      const int n = e >= kFullStream ? static_cast<int>(kFullData) : e - 28;
      note("block at container offset %lld: damaged, about %d bytes at output offset %lld lost",
           static_cast<long long>(pos), n, static_cast<long long>(plainNext_));
      const Place expected{plainNext_, streamNext_, n};
      if (const int r = deliver(expected, true, true, pos, nullptr)) return r;
      advance(expected, e);
      pos = next;
      continue;
    }
    // Garbage, or a block lost with its header: a block missing from its
    // place shows as a hole once the next one is placed.
    skip(pos, next);
    pos = next;
  }
  inputEnd_ = pos;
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
