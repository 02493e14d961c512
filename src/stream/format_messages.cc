/*
 * Turns fault codes into the program's texts. The ...Text() functions build a string, which the
 * container parser puts into a Status; the tell...() functions print the same string through say()
 * and return 1, so their callers can return that as their own failure. Most texts come from tables
 * indexed by the fault's number, so the row order must match the enumerators.
 */
#include "stream/format_messages.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/printable.h"
#include "stream/run_log.h"

namespace vexlor {
namespace {

// Shared by several faults that differ for the code but not for the user.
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
// Stops the build when the last enumerator and the table's length disagree. Two swapped rows would
// still pass.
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

// Cuts the text at 191 characters. A format with one field leaves b unused, which printf allows.
std::string formatted(const char* format, int a, int b = 0) {
  char text[192];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

}  // namespace

// The texts with a field in them are formats; the others hold no '%'.
std::string headerFaultText(HeaderFault fault, const HeaderFields& fields) {
  const char* text = kHeaderText[static_cast<int>(fault)];
  if (fault != HeaderFault::saltTooLong) return text;
  return formatted(text, fields.saltLength, kMaxSaltLength);
}

std::string vrndFaultText(VrndFault fault, const std::uint8_t* record) {
  const char* text = kVrndText[static_cast<int>(fault)];
  if (fault != VrndFault::badLength) return text;
  // Prints the length as the record states it, so the record must hold its length field.
  return formatted(text, static_cast<std::int32_t>(longAt(record + kRecordLengthOffset)));
}

std::string blockHeaderFaultText(BlockHeaderFault fault, const std::uint8_t* head, std::int32_t got) {
  const char* text = kBlockHeaderText[fault];
  if (fault == headerWrongMagic) {
    const auto* magic = reinterpret_cast<const char*>(head);
    // The bytes come from the file and may lack a terminating zero, so the scan is bounded by got.
    // "JUNK" followed by a zero byte shows as "JUNK".
    const std::string_view shown(magic, strnlen(magic, static_cast<std::size_t>(got)));
    std::string said = text;
    // Replaced in the string rather than formatted, so the length of the shown name is not limited
    // by a fixed buffer.
    return said.replace(said.find("%s"), 2, printableName(shown));
  }
  if (fault == headerBadLength) return formatted(text, statedBlockLength(head));
  return text;
}

std::string incompleteBlockText() { return kIncompleteBlockText; }

std::string blockCheckFaultText(BlockCheck check) {
  // Anything but an outer mismatch gets the inner text, so this must not be called for a block
  // that passed.
  return check == BlockCheck::outerMismatch ? kOuterMismatchText : kInnerMismatchText;
}

int tellHeaderFault(const RunOptions& settings, HeaderFault fault, const HeaderFields& fields) {
  say(settings, "%s", headerFaultText(fault, fields).c_str());
  return 1;
}

int tellVrndFault(const RunOptions& settings, VrndFault fault, const std::uint8_t* record) {
  say(settings, "%s", vrndFaultText(fault, record).c_str());
  return 1;
}

int tellBlockHeaderFault(const RunOptions& settings, BlockHeaderFault fault, const std::uint8_t* head,
                         std::int32_t got) {
  // Passed as an argument, not as the format, because the text can quote bytes of the file, and a
  // '%' among them must not be read as a field.
  say(settings, "%s", blockHeaderFaultText(fault, head, got).c_str());
  return 1;
}

int tellIncompleteBlock(const RunOptions& settings) {
  say(settings, "%s", incompleteBlockText().c_str());
  return 1;
}

int tellBlockCheckFault(const RunOptions& settings, BlockCheck check) {
  say(settings, "%s", blockCheckFaultText(check).c_str());
  return 1;
}

}  // namespace vexlor
