#include "recovery/header_salvage.h"

#include <algorithm>
#include <cstring>

#include "crypto/secure_zero.h"
#include "format/file_header_codec.h"
#include "format/layout.h"
#include "format/vrnd_codec.h"
#include "stream/file_header.h"
#include "stream/run_log.h"

namespace vexlor {
namespace {

// The part of a container a header search looks at: the longest header and
// a whole VRND record behind it.
constexpr std::int64_t kHeadLength = kHeaderFrameLength + kMaxHeaderLength + kVrndStoredLength;
// The shortest container: the shortest header and a VRND record.
constexpr std::int64_t kShortestHead = kHeaderFrameLength + kMinBodyLength + kVrndStoredLength;
// A damaged version is taken as the salted one when the body is at least
// this long and its salt length field fits.
constexpr int kSaltedGuessBody = 14;
constexpr std::uint8_t kVrndStart[kRecordHeadLength] = {
    abP2Header[0], abP2Header[1], abP2Header[2], abP2Header[3], 0, 0, 0, kVrndRecordLength};

SalvageFault nothingRecovered(const RunOptions& settings, SalvageFault fault) {
  say(settings, "%s\n", salvageFaultText(fault));
  return fault;
}

void warning(const RunOptions& settings, bool warn, const char* text) {
  if (warn) say(settings, "warning: %s\n", text);
}

bool statedFits(std::uint32_t stated) {
  return stated >= static_cast<std::uint32_t>(kMinBodyLength) &&
         stated <= static_cast<std::uint32_t>(kMaxHeaderLength);
}

// The VRND record lies behind the header; a damaged length field is found
// out by looking for the record itself.  -1 when it cannot be found.
std::int64_t findVrnd(RecoveryInput& in, std::int64_t held, const RunOptions& settings, bool warn) {
  const std::uint8_t* p = in.at(0);
  const std::uint32_t stated = longAt(p + kBodyLengthOffset);
  if (statedFits(stated) && in.holds(kHeaderFrameLength + stated, kVrndStart, kRecordHeadLength)) {
    return kHeaderFrameLength + stated;
  }
  const std::int64_t last =
      std::min<std::int64_t>(held, kHeaderFrameLength + kMaxHeaderLength + kRecordHeadLength);
  for (std::int64_t at = kHeaderFrameLength + kMinBodyLength; at + kRecordHeadLength <= last; ++at) {
    if (std::memcmp(p + at, kVrndStart, kRecordHeadLength) == 0) {
      warning(settings, warn,
              "the header length field is damaged; the VRND record was found behind the header");
      return at;
    }
  }
  // The record's own magic is what is damaged.
  if (statedFits(stated) && kHeaderFrameLength + stated + kVrndStoredLength <= held) {
    return kHeaderFrameLength + stated;
  }
  return -1;
}

// A version out of range is a damaged field: the layout the body fits says
// which one it was.
int versionOf(const std::uint8_t* body, int L, const RunOptions& settings, bool warn) {
  int version = static_cast<int>(shortAt(body + kBodyVersionOffset));
  if (version >= kVersionOldest && version <= kVersionWritten) return version;
  const int salt = L >= kSaltedGuessBody ? static_cast<int>(shortAt(body + kBodySaltLengthOffset)) : 0;
  const bool saltFits = L >= kSaltedGuessBody && salt <= kMaxSaltLength && kMinBodyLength + 2 + salt <= L;
  version = saltFits ? kVersionWritten : kVersionWithSalt - 1;
  if (warn) say(settings, "warning: the version field is damaged; taken as %x\n", version);
  return version;
}

// The fields of a body of L bytes, its digest holding or not.  The fault
// after its message.
SalvageFault takeFields(const std::uint8_t* p, int L, bool digestHolds, ContainerHeader& header,
               std::string& originalExt, const RunOptions& settings, bool warn) {
  const std::uint8_t* body = p + kHeaderBodyOffset;
  HeaderFields fields;
  const HeaderFault fault = parseHeaderBody(body, L, versionOf(body, L, settings, warn), fields);
  if (fields.algorithm != algorithmVc4) {
    warning(settings, warn, "the algorithm field is damaged; taken as VC4");
  }
  header.headerLength = L;
  header.headerVersion = fields.version;
  header.headerAlgorithm = algorithmVc4;
  header.headerKeyIterations = fields.keyIterations;
  if (fault != HeaderFault::none && fault != HeaderFault::extPastEnd) {
    return nothingRecovered(settings, SalvageFault::saltDamaged);
  }
  header.saltLen = fields.saltRead ? fields.saltLength : 0;
  if (fields.saltRead) std::memcpy(header.salt, fields.salt, static_cast<std::size_t>(fields.saltLength));
  // The extension only names the target; one the digest does not vouch for
  // is left out.
  if (digestHolds && fault == HeaderFault::none) {
    takeStoredExtension(reinterpret_cast<const char*>(fields.ext), fields.extLength, originalExt,
                        settings, warn);
  } else if (fields.extLength != 0 && !digestHolds) {
    warning(settings, warn, "the stored extension is ignored, the header does not verify");
  }
  return SalvageFault::none;
}

}  // namespace

const char* salvageFaultText(SalvageFault fault) {
  switch (fault) {
    case SalvageFault::none: return "";
    case SalvageFault::tooShort: return "nothing can be recovered: the input is too short for a container";
    case SalvageFault::noContainer:
    case SalvageFault::vrndNotFound: return "nothing can be recovered: the VRND record cannot be found";
    case SalvageFault::endsInVrnd: return "nothing can be recovered: the container ends inside its VRND record";
    case SalvageFault::saltDamaged:
      return "nothing can be recovered: the salt length field is damaged, and without the salt there is no key";
    case SalvageFault::vrndUnverified:
      return "nothing can be recovered: the VRND record does not verify under this pass phrase\n"
             "(a wrong pass phrase, or damage to the salt, the iteration count or the record)";
  }
  return "";
}

SalvageFault salvageHeader(RecoveryInput& in, ContainerHeader& header, std::string& originalExt,
                  const RunOptions& settings, bool warn, std::int64_t* vrndAt) {
  const std::int64_t held = in.have(0, kHeadLength);
  const std::uint8_t* p = in.at(0);
  if (held < kShortestHead) return nothingRecovered(settings, SalvageFault::tooShort);
  const bool magicHolds = std::memcmp(p, abHeaderNew, kMagicLength) == 0;
  if (!magicHolds) warning(settings, warn, "the container's magic is damaged");
  if (std::memcmp(p + kProbeOffset, abHeaderTrunc, kProbeLength) != 0) {
    warning(settings, warn, "the line-ending probe is damaged");
  }
  const std::int64_t vrnd = findVrnd(in, held, settings, warn);
  if (vrnd < 0) {
    return nothingRecovered(settings, magicHolds ? SalvageFault::vrndNotFound : SalvageFault::noContainer);
  }
  const int L = static_cast<int>(vrnd - kHeaderFrameLength);
  if (vrnd + kVrndStoredLength > held) {
    return nothingRecovered(settings, SalvageFault::endsInVrnd);
  }
  const bool digestHolds = headerDigestHolds(p, L);
  if (!digestHolds) {
    warning(settings, warn, "the file header's digest does not match; its fields are used as they stand");
  }
  const SalvageFault fault = takeFields(p, L, digestHolds, header, originalExt, settings, warn);
  if (fault != SalvageFault::none) return fault;
  logLine(settings, "recovery: VRND record at offset %lld", static_cast<long long>(vrnd));
  *vrndAt = vrnd;
  return SalvageFault::none;
}

SalvageFault openSalvagedVrnd(RecoveryInput& in, std::int64_t vrndAt, VSymmetricCipher& cipher,
                     std::uint8_t* material, const RunOptions& settings) {
  std::uint8_t record[kVrndStoredLength];
  std::memcpy(record, in.at(vrndAt), sizeof record);
  if (checkVrndStored(record, kVrndStoredLength) != VrndFault::none) {
    say(settings, "warning: the VRND record's outer hash does not match; its inner hash decides\n");
  }
  // Magic and length are constants, covered by the inner hash as written.
  std::memcpy(record, kVrndStart, sizeof kVrndStart);
  cipher.decrypt(record + kVrndMaterialOffset, kVrndRecordLength);
  const bool holds = checkVrndInner(record) == VrndFault::none;
  if (holds) std::memcpy(material, record + kVrndMaterialOffset, kPhase2MaterialLength);
  secureZero(record, sizeof record);
  if (!holds) return nothingRecovered(settings, SalvageFault::vrndUnverified);
  logLine(settings, "checked VRND block - ok");
  return SalvageFault::none;
}

}  // namespace vexlor
