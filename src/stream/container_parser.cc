#include "stream/container_parser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "crypto/md5.h"
#include "crypto/secure_zero.h"
#include "crypto/sha1.h"
#include "engine/data_block.h"
#include "engine/file_header.h"
#include "engine/format.h"
#include "engine/key_setup.h"
#include "platform/printable.h"
#include "stream/block_step.h"

namespace vexlor {
namespace {

// The file header's first unit: magic, line-ending probe, body length.
constexpr std::size_t kStartLength = 16;
constexpr std::size_t kBodyAt = kStartLength;
constexpr int kFixedFieldsLength = 8;  // version, algorithm, key iterations

std::string formatted(const char* fmt, long long a, long long b = 0) {
  char text[160];
  std::snprintf(text, sizeof text, fmt, a, b);
  return text;
}

bool sameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  return std::memcmp(a, b, n) == 0;
}

}  // namespace

ContainerParser::ContainerParser(const Options& options, Phrase phrase, bool keyed)
    : run_(options),
      keyed_(keyed),
      phrase_(phrase.size() + 1),
      phraseLength_(phrase.size()),
      buffer_(kRecordBufferLength) {
  if (phrase_.data() != nullptr && !phrase.empty()) {
    std::memcpy(phrase_.data(), phrase.data(), phrase.size());
  }
}

ContainerParser::~ContainerParser() = default;

Status ContainerParser::ready() const {
  if (secrets_.get() == nullptr || phrase_.data() == nullptr || buffer_.data() == nullptr) {
    return outOfMemory();
  }
  return Status::Ok();
}

std::size_t ContainerParser::wants() const {
  if (available() != 0) return 0;
  switch (state_) {
    case State::start: return kStartLength;
    case State::body: return static_cast<std::size_t>(bodyLength_) + kDigestFieldLength;
    case State::vrnd: return kVrndStoredLength;
    case State::blockHeader: return kBlockDataOffset;
    case State::blockRest:
      return static_cast<std::size_t>(encipheredLength(blockLength_) + kDigestFieldLength);
    case State::trailer: return 1;
    default: return 0;
  }
}

std::uint8_t* ContainerParser::unit() {
  auto* base = reinterpret_cast<std::uint8_t*>(buffer_.data());
  if (state_ == State::body) return base + kBodyAt;
  if (state_ == State::blockRest) return base + kBlockDataOffset;
  return base;
}

Status ContainerParser::fail(Code code, std::string message) {
  state_ = State::failed;
  plainBegin_ = plainEnd_ = 0;
  // Whatever the buffer held, none of it may leave now.
  secureZero(buffer_.data(), buffer_.size());
  sticky_ = Status(code, std::move(message));
  return sticky_;
}

Status ContainerParser::take() {
  if (!sticky_.ok()) return sticky_;
  switch (state_) {
    case State::start: return takeStart();
    case State::body: return takeBody();
    case State::vrnd: return takeVrnd();
    case State::blockHeader: return takeBlockHeader();
    case State::blockRest: return takeBlockRest();
    case State::trailer: return fail(Code::damaged, "superfluous data attached to file");
    default: return Status(Code::state, "the container has ended");
  }
}

namespace {

const char* const kNotEncrypted = "you want to decrypt, but the input file is not encrypted.";
const char* const kEarlierTools =
    "Vexlor does no longer support files created by earlier tools.\n"
    "use Vexlor V 1.3 for that purpose.";
const char* const kGarbage =
    "sorry, but this file is garbage.\n"
    "someone sent it via ftp using ASCII mode,\n"
    "or may have edited it in an ASCII editor.\n"
    "retransmit the file in BINARY mode.";

}  // namespace

Status ContainerParser::end(std::size_t got) {
  if (!sticky_.ok()) return sticky_;
  const std::uint8_t* u = unit();
  switch (state_) {
    case State::start:
      if (got < 8) return fail(Code::notAContainer, kNotEncrypted);
      if (!sameBytes(u, abHeaderNew, 8)) return takeStart();
      if (got < 12) return fail(Code::truncated, "no trunc header");
      if (!sameBytes(u + 8, abHeaderTrunc, 4)) return fail(Code::damaged, kGarbage);
      return fail(Code::truncated, "no extension header");
    case State::body: return fail(Code::truncated, "incomplete extension header");
    case State::vrnd:
      if (got >= 8 && sameBytes(u, abP2Header, 4)) {
        int pos = 4;
        const auto length = static_cast<std::int32_t>(longFromFlat(u, pos));
        if (length != kVrndRecordLength) {
          return fail(Code::damaged, formatted("unexpected VRND header size %lld", length));
        }
        return fail(Code::truncated, "error while reading VRND header");
      }
      return fail(got < 8 ? Code::truncated : Code::damaged, "no VRND header found");
    case State::blockHeader:
      if (got != 0) return fail(Code::truncated, "no block header");
      if (keyed_) return fail(Code::truncated, "encrypted file got truncated - no EOF flag found");
      state_ = State::done;
      return Status::Ok();
    case State::blockRest: return fail(Code::truncated, "file incomplete");
    case State::trailer: state_ = State::done; return Status::Ok();
    default: return Status::Ok();
  }
}

Status ContainerParser::takeStart() {
  const std::uint8_t* u = unit();
  if (!sameBytes(u, abHeaderNew, 8)) {
    if (sameBytes(u + 4, abHeaderOld, 3)) return fail(Code::unsupportedVersion, kEarlierTools);
    return fail(Code::notAContainer, kNotEncrypted);
  }
  if (!sameBytes(u + 8, abHeaderTrunc, 4)) return fail(Code::damaged, kGarbage);
  int pos = 12;
  const std::uint32_t length = longFromFlat(u, pos);
  if (length > static_cast<std::uint32_t>(kMaxHeaderLength)) {
    return fail(Code::damaged, "extension header too large");
  }
  bodyLength_ = static_cast<std::int32_t>(length);
  state_ = State::body;
  return Status::Ok();
}

namespace {

// The fields of a body whose digest held; the digest vouches for the bytes,
// not for the lengths inside them, so every field must lie within the body.
// Empty when they do, else the fault's text.
std::string parseFields(const std::uint8_t* body, int L, ContainerHeader& header,
                        std::string& extension, const Settings& settings) {
  const std::string pastEnd = "file header corrupted: its fields run past the header, cannot decrypt.";
  if (kFixedFieldsLength > L) return pastEnd;
  int pos = 2;
  header.headerAlgorithm = static_cast<int>(shortFromFlat(body, pos));
  header.headerKeyIterations = static_cast<std::int32_t>(longFromFlat(body, pos));
  if (header.headerVersion >= kVersionWithSalt) {
    if (pos + 2 > L) return pastEnd;
    const int length = static_cast<int>(shortFromFlat(body, pos));
    if (length > kMaxSaltLength) {
      return formatted("file header corrupted: salt of %lld bytes, at most %lld allowed, cannot decrypt.",
                       length, kMaxSaltLength);
    }
    if (pos + length > L) return pastEnd;
    header.saltLen = length;
    std::memcpy(header.salt, body + pos, static_cast<std::size_t>(length));
    pos += length;
  }
  if (pos + 2 > L) return pastEnd;
  const int extLength = static_cast<int>(shortFromFlat(body, pos));
  if (extLength != 0) {
    if (pos + extLength > L) return pastEnd;
    takeStoredExtension(reinterpret_cast<const char*>(body + pos), extLength, extension, settings, false);
  }
  return std::string();
}

}  // namespace

Status ContainerParser::takeBody() {
  const std::uint8_t* body = unit();
  const int L = bodyLength_;
  int pos = 0;
  header_.headerLength = L;
  // The version first: a header of another version may be laid out
  // otherwise, so its digest says nothing until the version is known.
  header_.headerVersion = static_cast<int>(shortFromFlat(body, pos));
  if (header_.headerVersion < kVersionOldest) {
    return fail(Code::unsupportedVersion, "this file was encrypted with an older version of vexlor.");
  }
  if (header_.headerVersion > kVersionWritten) {
    return fail(Code::unsupportedVersion, "this file was encrypted with a future version of vexlor.");
  }
  VMD5 digest;
  digest.update(buffer_.data(), static_cast<int>(kBodyAt) + L);
  if (!sameBytes(digest.digest(), body + L, kDigestFieldLength)) {
    return fail(Code::damaged, "file header corrupted, cannot decrypt.");
  }
  const std::string fault = parseFields(body, L, header_, extension_, run_.settings());
  if (!fault.empty()) return fail(Code::damaged, fault);
  if (header_.headerAlgorithm != algorithmVc4) {
    return fail(Code::unsupportedVersion,
                formatted("this file was encrypted with an encryption algorithm (%lld)\n"
                          "not supported by this version of vexlor.",
                          header_.headerAlgorithm));
  }
  state_ = State::vrnd;
  return keyed_ ? keyPhase1() : Status::Ok();
}

Status ContainerParser::keyPhase1() {
  cipher_ = makeCipher(algorithmVc4);
  Phase1Input input;
  input.phrase = reinterpret_cast<const std::uint8_t*>(phrase_.data());
  input.phraseLength = phraseLength_;
  input.salt = header_.salt;
  input.saltLength = header_.saltLen;
  input.salted = header_.headerVersion >= kVersionWithSalt;
  IterationPlan plan = storedPlan(header_.headerKeyIterations);
  const int code = setupPhase1Key(run_.settings(), input, &plan, *secrets_.get(), *cipher_);
  secureZero(phrase_.data(), phrase_.size());
  if (code == 1 && input.salted && input.phraseLength > longestSaltedPhrase(input.saltLength)) {
    return fail(Code::badArgument,
                formatted("the pass phrase is too long, at most %lld characters are allowed",
                          static_cast<long long>(longestSaltedPhrase(input.saltLength))));
  }
  if (code != 0) return fail(Code::damaged, "cannot setup keys");
  return Status::Ok();
}

Status ContainerParser::takeVrnd() {
  std::uint8_t* record = unit();
  if (!sameBytes(record, abP2Header, 4)) return fail(Code::damaged, "no VRND header found");
  int pos = 4;
  const auto length = static_cast<std::int32_t>(longFromFlat(record, pos));
  if (length != kVrndRecordLength) {
    return fail(Code::damaged, formatted("unexpected VRND header size %lld", length));
  }
  VMD5 outer;
  outer.update(record, 8 + kVrndRecordLength);
  if (!sameBytes(outer.digest(), record + 8 + kVrndRecordLength, kDigestFieldLength)) {
    return fail(Code::damaged, "outer VRND hash mismatch, file corrupted.");
  }
  state_ = State::blockHeader;
  if (!keyed_) return Status::Ok();
  cipher_->decrypt(record + 8, kVrndRecordLength);
  VSHA1 inner;
  inner.update(record, 8 + kPhase2MaterialLength);
  if (!sameBytes(inner.digest(), record + 8 + kPhase2MaterialLength, kInnerHashLength)) {
    return fail(Code::wrongPhrase, "inner VRND hash mismatch, probably wrong key.");
  }
  const int code = setupPhase2Key(run_.settings(), record + 8, kPhase2MaterialLength,
                                  *secrets_.get(), *cipher_);
  secureZero(record, kVrndStoredLength);
  if (code != 0) return fail(Code::damaged, "cannot setup phase2 keys");
  return Status::Ok();
}

Status ContainerParser::takeBlockHeader() {
  const std::uint8_t* head = unit();
  std::int32_t n = 0;
  const int fault = blockHeaderFault(head, kBlockDataOffset, &n);
  if (fault == 0) {
    blockLength_ = n;
    state_ = State::blockRest;
    return Status::Ok();
  }
  if (!sameBytes(head, abBlockHeader, 4)) {
    const auto* text = reinterpret_cast<const char*>(head);
    return fail(Code::damaged, "wrong block header " +
                                   printableName(std::string_view(text, strnlen(text, kBlockDataOffset))));
  }
  int pos = 4;
  return fail(Code::damaged,
              formatted("illegal block length %lld", static_cast<std::int32_t>(longFromFlat(head, pos))));
}

Status ContainerParser::takeBlockRest() {
  auto* block = reinterpret_cast<std::uint8_t*>(buffer_.data());
  bool last = false;
  const BlockCheck check = openOneBlock(keyed_ ? cipher_.get() : nullptr, block, blockLength_, &last);
  if (check == BlockCheck::outerMismatch) return fail(Code::damaged, "outer hash mismatch, file corrupted.");
  if (check == BlockCheck::innerMismatch) {
    return fail(Code::damaged, "inner digest mismatch - probably wrong passphrase");
  }
  if (keyed_) {
    plainBegin_ = kBlockDataOffset;
    plainEnd_ = kBlockDataOffset + static_cast<std::size_t>(blockLength_);
  }
  state_ = last ? State::trailer : State::blockHeader;
  verified_ += blockLength_;
  run_.reporter().progress(verified_, -1);
  return Status::Ok();
}

std::size_t ContainerParser::copyOut(void* out, std::size_t capacity) {
  const std::size_t n = std::min(capacity, available());
  if (n == 0) return 0;
  std::memcpy(out, buffer_.data() + plainBegin_, n);
  plainBegin_ += n;
  if (plainBegin_ == plainEnd_) {
    secureZero(buffer_.data() + kBlockDataOffset, static_cast<std::size_t>(blockLength_));
    plainBegin_ = plainEnd_ = 0;
  }
  return n;
}

bool ContainerParser::inBlocks() const {
  return state_ == State::blockHeader || state_ == State::blockRest || state_ == State::trailer ||
         state_ == State::done;
}

}  // namespace vexlor
