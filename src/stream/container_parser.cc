/*
 * Consumes a container unit by unit: take() dispatches on state_, and a handler checks the unit
 * and moves to the next state or ends in fail(). Header units and the VRND record are gathered in
 * buffer_, block units directly in pipeline records. Delivering a record sets the window of plain
 * text that copyOut() drains, and no new unit is wanted while it holds bytes. Once a fault is in
 * sticky_, take(), end() and settleOne() keep returning it.
 */
#include "stream/container_parser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "crypto/secure_zero.h"
#include "format/block_codec.h"
#include "format/file_header_codec.h"
#include "format/layout.h"
#include "format/vrnd_codec.h"
#include "stream/file_header.h"
#include "stream/format_messages.h"
#include "stream/key_setup.h"

namespace vexlor {
namespace {

// The file header's first unit: magic, line-ending probe, body length.
constexpr std::size_t kStartLength = kHeaderBodyOffset;
constexpr std::size_t kBodyAt = kStartLength;

std::string formatted(const char* fmt, long long a, long long b = 0) {
  char text[160];
  std::snprintf(text, sizeof text, fmt, a, b);
  return text;
}

// A Status carries the program's text for a fault as one sentence: without
// the "error: " the program prints before some, and without the newline.
std::string statusText(std::string text) {
  constexpr std::string_view kErrorPrefix = "error: ";
  // "error: no VRND header found" plus its newline thus becomes "no VRND header found".
  if (text.compare(0, kErrorPrefix.size(), kErrorPrefix) == 0) text.erase(0, kErrorPrefix.size());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Faults that mean the input stopped early become truncated, so callers can tell a short file from
// a damaged one. Any fault not listed counts as damaged.
Code codeOf(HeaderFault fault) {
  switch (fault) {
    case HeaderFault::noProbe:
    case HeaderFault::noBodyLength:
    case HeaderFault::bodyIncomplete:
      return Code::truncated;
    case HeaderFault::versionOlder:
    case HeaderFault::versionNewer:
      return Code::unsupportedVersion;
    default:
      return Code::damaged;
  }
}

bool sameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  return std::memcmp(a, b, n) == 0;
}

}  // namespace

// The extra byte makes even an empty phrase ask for a nonzero block. A failed allocation is not
// reported here: ready() must be checked before units are fed, since the handlers use these
// buffers untested.
ContainerParser::ContainerParser(const Options& options, Phrase phrase, bool keyed)
    : run_(options),
      keyed_(keyed),
      phrase_(phrase.size() + 1),
      phraseLength_(phrase.size()),
      buffer_(kRecordBufferLength),
      workers_(keyed ? keyedRecordWorkers(options) : keylessRecordWorkers(options)) {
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

// Also 0 while plain text waits or a verdict is being settled, so 0 alone does not mean the end:
// drain with copyOut(), call settleOne() while settling(), then ask again.
std::size_t ContainerParser::wants() const {
  if (available() != 0) return 0;
  switch (state_) {
    case State::start: return kStartLength;
    case State::body: return static_cast<std::size_t>(bodyLength_) + kDigestFieldLength;
    case State::vrnd: return kVrndStoredLength;
    case State::blockHeader: return settling_ ? 0 : kBlockDataOffset;
    case State::blockRest:
      return static_cast<std::size_t>(encipheredLength(blockLength_) + kDigestFieldLength);
    // Asks for one byte behind the last block just to learn whether there is one: take() makes it
    // a fault, end() makes its absence success.
    case State::trailer: return 1;
    default: return 0;
  }
}

std::uint8_t* ContainerParser::buffer() { return reinterpret_cast<std::uint8_t*>(buffer_.data()); }

// The body lands right behind the start unit, so parseFileHeader() can read the whole header from
// buffer(). The rest of a block likewise follows its header within the record.
std::uint8_t* ContainerParser::unit() {
  std::uint8_t* base = buffer();
  if (state_ == State::body) return base + kBodyAt;
  if (state_ == State::blockHeader) return filling_->block;
  if (state_ == State::blockRest) return filling_->block + kBlockDataOffset;
  return base;
}

// The message arrives by value, already built, so wiping the buffer it may quote from cannot
// change it.
Status ContainerParser::fail(Code code, std::string message) {
  state_ = State::failed;
  settling_ = false;
  wipePlain();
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

}  // namespace

Status ContainerParser::end(std::size_t got) {
  if (!sticky_.ok() || settling_) return sticky_;
  const std::uint8_t* u = unit();
  switch (state_) {
    case State::start: {
      if (got < static_cast<std::size_t>(kMagicLength)) return fail(Code::notAContainer, kNotEncrypted);
      if (!sameBytes(u, abHeaderNew, kMagicLength)) return takeStart();
      HeaderFields fields;
      return failHeader(parseFileHeader(u, static_cast<int>(got), fields), fields);
    }
    case State::body: {
      HeaderFields fields;
      return failHeader(parseFileHeader(buffer(), static_cast<int>(kBodyAt + got), fields), fields);
    }
    case State::vrnd: {
      VrndFault fault = checkVrndHead(u, static_cast<int>(got));
      if (fault == VrndFault::none) fault = checkVrndStored(u, static_cast<int>(got));
      // A record cut inside its head can look like one with a wrong magic. Below kRecordHeadLength
      // bytes that counts as truncated, though the text is still the one for the missing magic.
      const bool cut = fault == VrndFault::incomplete ||
                       (fault == VrndFault::noMagic && got < static_cast<std::size_t>(kRecordHeadLength));
      return fail(cut ? Code::truncated : Code::damaged, statusText(vrndFaultText(fault, u)));
    }
    case State::blockHeader:
      if (got != 0) {
        return settle(Status(Code::truncated,
                             statusText(blockHeaderFaultText(headerShort, u, static_cast<std::int32_t>(got)))));
      }
      return settle(Status::Ok());
    case State::blockRest: return settle(Status(Code::truncated, statusText(incompleteBlockText())));
    case State::trailer: state_ = State::done; return Status::Ok();
    default: return Status::Ok();
  }
}

Status ContainerParser::takeStart() {
  const std::uint8_t* u = unit();
  if (!sameBytes(u, abHeaderNew, kMagicLength)) {
    if (sameBytes(u + kOldMagicOffset, abHeaderOld, sizeof abHeaderOld)) {
      return fail(Code::unsupportedVersion, kEarlierTools);
    }
    return fail(Code::notAContainer, kNotEncrypted);
  }
  HeaderFields fields;
  const HeaderFault fault = parseFileHeader(u, static_cast<int>(kStartLength), fields);
  // Sound so far: only the body is missing.
  if (fault != HeaderFault::bodyIncomplete) return failHeader(fault, fields);
  // Filled in although the parse stopped at a fault; wants() sizes the next unit from it.
  bodyLength_ = fields.bodyLength;
  state_ = State::body;
  return Status::Ok();
}

Status ContainerParser::failHeader(HeaderFault fault, const HeaderFields& fields) {
  return fail(codeOf(fault), statusText(headerFaultText(fault, fields)));
}

Status ContainerParser::takeBody() {
  HeaderFields fields;
  const int have = static_cast<int>(kBodyAt) + bodyLength_ + kDigestFieldLength;
  const HeaderFault fault = parseFileHeader(buffer(), have, fields);
  if (fault != HeaderFault::none) return failHeader(fault, fields);
  header_.headerLength = fields.bodyLength;
  header_.headerVersion = fields.version;
  header_.headerAlgorithm = fields.algorithm;
  header_.headerKeyIterations = fields.keyIterations;
  if (fields.saltRead) {
    header_.saltLen = fields.saltLength;
    std::memcpy(header_.salt, fields.salt, static_cast<std::size_t>(fields.saltLength));
  }
  if (fields.extLength != 0) {
    takeStoredExtension(reinterpret_cast<const char*>(fields.ext), fields.extLength, extension_,
                        run_.settings(), false);
  }
  if (header_.headerAlgorithm != algorithmVc4) {
    return fail(Code::unsupportedVersion,
                formatted("this file was encrypted with an encryption algorithm (%lld)\n"
                          "not supported by this version of vexlor.",
                          header_.headerAlgorithm));
  }
  state_ = State::vrnd;
  // The first key must be set up before the next unit, because takeVrnd() deciphers the record
  // with it.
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
  // The phrase has no use after phase 1, so it is wiped whether or not the setup worked. The test
  // below needs just its length.
  secureZero(phrase_.data(), phrase_.size());
  // Code 1 is blamed on the phrase only when the header is salted and the phrase is longer than
  // its salt leaves room for; otherwise the general message is given.
  if (code == 1 && input.salted && input.phraseLength > longestSaltedPhrase(input.saltLength)) {
    return fail(Code::badArgument,
                formatted("the pass phrase is too long, at most %lld characters are allowed",
                          static_cast<long long>(longestSaltedPhrase(input.saltLength))));
  }
  if (code != 0) return fail(Code::damaged, "cannot setup keys");
  return Status::Ok();
}

// Checks from the outside in. The head and the outer digest need no key, and the keyless test
// stops there. As the outer digest passed, a mismatch inside the deciphered record points to a
// wrong phrase rather than to damage.
Status ContainerParser::takeVrnd() {
  std::uint8_t* record = unit();
  VrndFault fault = checkVrndHead(record, kVrndStoredLength);
  if (fault == VrndFault::none) fault = checkVrndStored(record, kVrndStoredLength);
  if (fault != VrndFault::none) return fail(Code::damaged, statusText(vrndFaultText(fault, record)));
  if (!keyed_) return startRecords();
  cipher_->decrypt(record + kVrndMaterialOffset, kVrndRecordLength);
  if (checkVrndInner(record) != VrndFault::none) {
    return fail(Code::wrongPhrase, statusText(vrndFaultText(VrndFault::innerMismatch, record)));
  }
  // Rekeys the cipher for the blocks from material in the deciphered record, so it has to run
  // before the record is wiped.
  const int code = setupPhase2Key(run_.settings(), record + kVrndMaterialOffset, kPhase2MaterialLength,
                                  *secrets_.get(), *cipher_);
  secureZero(record, kVrndStoredLength);
  if (code != 0) return fail(Code::damaged, "cannot setup phase2 keys");
  return startRecords();
}

// Runs after phase 2, so the pipeline gets a cipher already keyed for the blocks. In the keyless
// test cipher_ is still null and goes with outerCheck.
Status ContainerParser::startRecords() {
  const RecordWork work = keyed_ ? RecordWork::open : RecordWork::outerCheck;
  auto deliverHere = [this](PipelineRecord& record) { return deliver(record); };
  if (workers_ > 0) pipeline_ = RecordPipeline::start(work, cipher_.get(), workers_, deliverHere);
  // Without threads to be had the calling thread does the work.
  if (!pipeline_) pipeline_ = RecordPipeline::start(work, cipher_.get(), 0, deliverHere);
  if (!pipeline_) return fail(Code::outOfMemory, "out of memory");
  state_ = State::blockHeader;
  return nextRecord();
}

// The record for the next block; taking it may deliver the oldest one in
// flight.  A delivery that failed said why.
Status ContainerParser::nextRecord() {
  filling_ = pipeline_->next();
  if (filling_ == nullptr) return sticky_;
  // The last block is behind us and nothing else came: the next byte is one
  // too many.
  if (eofSeen_ && pipeline_->inFlight() == 0) state_ = State::trailer;
  return Status::Ok();
}

// On the calling thread, in record order.
int ContainerParser::deliver(const PipelineRecord& record) {
  // The EOF flag is tested first: a block behind the last one is superfluous whatever its own
  // digests say.
  if (eofSeen_ || record.check != BlockCheck::ok) {
    fail(Code::damaged, eofSeen_ ? "superfluous data attached to file"
                                 : statusText(blockCheckFaultText(record.check)));
    return 1;
  }
  // Without a key the window stays empty, so available() is 0 and reading never pauses between
  // blocks.
  if (keyed_) {
    // Read out where it lies: the record's data is not filled again before
    // the caller took it all, since no unit is gathered while plain text
    // waits, and a unit gathered into this record's slot starts with its
    // header.
    plain_ = record.block;
    // Kept apart from the window so that wipePlain() clears the whole data however much was taken.
    // With the 8-byte block header, 100 data bytes give a window from 8 to 108.
    plainLength_ = record.n;
    plainBegin_ = kBlockDataOffset;
    plainEnd_ = kBlockDataOffset + static_cast<std::size_t>(record.n);
  }
  eofSeen_ = record.last;
  verified_ += record.n;
  run_.reporter().progress(verified_, -1);
  return 0;
}

// With blocks still in flight this returns Ok before the verdict is told, so Ok here is not yet
// success; complete() tells that.
Status ContainerParser::settle(Status verdict) {
  verdict_ = std::move(verdict);
  settling_ = true;
  return pipeline_->inFlight() == 0 ? settleOne() : Status::Ok();
}

// Delivers at most one block per call. Its plain text must be taken before the next call, because
// deliver() then points plain_ at another record.
Status ContainerParser::settleOne() {
  if (!settling_) return sticky_;
  if (pipeline_->inFlight() != 0) return pipeline_->deliverNext() ? Status::Ok() : sticky_;
  settling_ = false;
  return pass(verdict_);
}

// The input's verdict once every block before it was delivered.
Status ContainerParser::pass(const Status& verdict) {
  // Anything wrong behind the EOF block is reported as superfluous data. If three stray bytes
  // arrive while the last block is in flight, end() records a truncated header; delivering that
  // block sets eofSeen_, and the verdict changes here.
  if (eofSeen_ && !verdict.ok()) return fail(Code::damaged, "superfluous data attached to file");
  if (!verdict.ok()) return fail(verdict.code(), verdict.message());
  // A cut exactly between two blocks leaves the remaining ones sound; the missing EOF flag is the
  // sign of it.
  if (keyed_ && !eofSeen_) return fail(Code::truncated, "encrypted file got truncated - no EOF flag found");
  state_ = State::done;
  return Status::Ok();
}

Status ContainerParser::takeBlockHeader() {
  const std::uint8_t* head = unit();
  std::int32_t n = 0;
  const BlockHeaderFault fault = parseBlockHeader(head, kBlockDataOffset, &n);
  if (fault != headerSound) {
    return settle(Status(Code::damaged, statusText(blockHeaderFaultText(fault, head, kBlockDataOffset))));
  }
  // Sizes the next unit in wants(), so it must be a length parseBlockHeader() accepted.
  blockLength_ = n;
  state_ = State::blockRest;
  return Status::Ok();
}

Status ContainerParser::takeBlockRest() {
  filling_->n = blockLength_;
  filling_->length = encipheredLength(blockLength_);
  pipeline_->submit(filling_);
  // Set before nextRecord(), which may move on to trailer or, through a failed delivery, to
  // failed; setting it afterwards would undo that.
  state_ = State::blockHeader;
  return nextRecord();
}

// May be called with nothing pending: plain_ is then null and only the empty window is reset.
void ContainerParser::wipePlain() {
  if (plain_ != nullptr) secureZero(plain_ + kBlockDataOffset, static_cast<std::size_t>(plainLength_));
  plain_ = nullptr;
  plainBegin_ = plainEnd_ = 0;
}

// May take several calls per block. For a window from 8 to 108 and a capacity of 60, the first
// call copies 60 bytes, the second 40, and then the block's data is wiped.
std::size_t ContainerParser::copyOut(void* out, std::size_t capacity) {
  const std::size_t n = std::min(capacity, available());
  if (n == 0) return 0;
  std::memcpy(out, plain_ + plainBegin_, n);
  plainBegin_ += n;
  if (plainBegin_ == plainEnd_) wipePlain();
  return n;
}

// A parser that failed among the blocks answers false, since fail() replaced the state.
bool ContainerParser::inBlocks() const {
  return state_ == State::blockHeader || state_ == State::blockRest || state_ == State::trailer ||
         state_ == State::done;
}

}  // namespace vexlor
