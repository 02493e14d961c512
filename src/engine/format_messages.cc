/*
 * Turns the fault codes of header, VRND record and data block checks into messages for the
 * reporter in the settings. The enum value picks a text from a table, say() fills in a field where
 * the text has one, and the result is 1 whatever the fault, so a caller can return it directly as
 * its own failure. Nothing here clears the progress line.
 */
#include "engine/format_messages.h"

#include <cstring>
#include <string_view>

#include "engine/run_log.h"
#include "platform/printable.h"

namespace vexlor {
namespace {

constexpr const char* kFieldsPastEnd =
    "file header corrupted: its fields run past the header, cannot decrypt.\n";

// Indexed by HeaderFault.
constexpr const char* kHeaderText[] = {
    "",
    "error: no trunc header\n",
    "sorry, but this file is garbage.\n"
    "someone sent it via ftp using ASCII mode,\n"
    "or may have edited it in an ASCII editor.\n"
    "retransmit the file in BINARY mode.\n",
    "error: no extension header\n",
    "error: extension header too large\n",
    "error: incomplete extension header\n",
    "this file was encrypted with an older version of vexlor.\n",
    "this file was encrypted with a future version of vexlor.\n",
    "file header corrupted, cannot decrypt.\n",
    kFieldsPastEnd,
    kFieldsPastEnd,
    "file header corrupted: salt of %d bytes, at most %d allowed, cannot decrypt.\n",
    kFieldsPastEnd,
    kFieldsPastEnd,
    kFieldsPastEnd,
};
// Catches a fault added at the end of the enum without a text. It compares the count only, so the
// order of the entries must be kept in step with the enum by hand.
static_assert(sizeof kHeaderText / sizeof *kHeaderText == static_cast<int>(HeaderFault::extPastEnd) + 1);

// Indexed by VrndFault.
constexpr const char* kVrndText[] = {
    "",
    "error: no VRND header found\n",
    "unexpected VRND header size %d\n",
    "error while reading VRND header\n",
    "outer VRND hash mismatch, file corrupted.\n",
    "inner VRND hash mismatch, probably wrong key.\n",
};
static_assert(sizeof kVrndText / sizeof *kVrndText == static_cast<int>(VrndFault::innerMismatch) + 1);

// Indexed by BlockHeaderFault.
constexpr const char* kBlockHeaderText[] = {
    "",
    "error: no block header\n",
    "error: wrong block header %s\n",
    "illegal block length %d\n",
};

constexpr const char* kIncompleteBlockText = "error: file incomplete\n";
constexpr const char* kOuterMismatchText = "outer hash mismatch, file corrupted.\n";
constexpr const char* kInnerMismatchText = "inner digest mismatch - probably wrong passphrase\n";

}  // namespace

// The texts with a field in them are formats; the others hold no '%'.
int tellHeaderFault(const Settings& settings, HeaderFault fault, const HeaderFields& fields) {
  // Index 0 is the empty text, which say() drops without output, yet the result would still be 1:
  // call this for a real fault only.
  const char* text = kHeaderText[static_cast<int>(fault)];
  if (fault == HeaderFault::saltTooLong) {
    say(settings, text, fields.saltLength, kMaxSaltLength);
  } else {
    say(settings, "%s", text);
  }
  return 1;
}

int tellVrndFault(const Settings& settings, VrndFault fault, const std::uint8_t* record) {
  const char* text = kVrndText[static_cast<int>(fault)];
  if (fault == VrndFault::badLength) {
    // The length is read again from the record, so its length field must have been filled; a value
    // above 0x7fffffff shows as negative.
    say(settings, text, static_cast<std::int32_t>(longAt(record + kRecordLengthOffset)));
  } else {
    say(settings, "%s", text);
  }
  return 1;
}

int tellBlockHeaderFault(const Settings& settings, BlockHeaderFault fault, const std::uint8_t* head,
                         std::int32_t got) {
  // No assertion guards this table: a new BlockHeaderFault needs its text at the same index.
  const char* text = kBlockHeaderText[fault];
  if (fault == headerWrongMagic) {
    const auto* magic = reinterpret_cast<const char*>(head);
    // The wrong magic need not contain a zero byte, so the scan is bounded by the bytes actually
    // read.
    const std::string_view shown(magic, strnlen(magic, static_cast<std::size_t>(got)));
    say(settings, text, printableName(shown).c_str());
  } else if (fault == headerBadLength) {
    say(settings, text, statedBlockLength(head));
  } else {
    say(settings, "%s", text);
  }
  return 1;
}

int tellIncompleteBlock(const Settings& settings) {
  say(settings, "%s", kIncompleteBlockText);
  return 1;
}

int tellBlockCheckFault(const Settings& settings, BlockCheck check) {
  // Whatever is not an outer mismatch gets the inner text, so a passed check must not come here.
  say(settings, "%s", check == BlockCheck::outerMismatch ? kOuterMismatchText : kInnerMismatchText);
  return 1;
}

}  // namespace vexlor
