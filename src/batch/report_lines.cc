/*
 * Turns the data of a run into text: checksum lines, JSON objects, a line per file, the summary
 * and the progress line. Each format has its own escaping, since a file name may hold arbitrary
 * bytes: checksumName() serves digest lines, jsonString() serves JSON, and printableName() the
 * lines a person reads. jsonLine() grows one string through appendMember() and appendName(), which
 * place the commas by looking at what is already there. Nothing is kept between calls; the summary
 * and the progress line take their start time from the caller and work out the rate through Env.
 */
#include "batch/report_lines.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/printable.h"
#include "stream/progress_line.h"

namespace vexlor {
namespace {

const char kHexDigits[] = "0123456789abcdef";

// The name as md5sum writes it; *marked is set when anything was escaped,
// and the line must then begin with a backslash.
std::string checksumName(std::string_view name, bool* marked) {
  std::string out;
  out.reserve(name.size());
  *marked = false;
  for (const char ch : name) {
    if (ch == '\\') {
      out += "\\\\";
    } else if (isControlByte(static_cast<unsigned char>(ch))) {
      // \n and \r are the escapes md5sum -c reads; printableName() writes
      // those two the same way, and every other control byte in a form it
      // refuses.
      out += printableName(std::string_view(&ch, 1));
    } else {
      // Skips the assignment below, so a name in which nothing was escaped leaves *marked false.
      out += ch;
      continue;
    }
    *marked = true;
  }
  return out;
}

// The length of the valid UTF-8 sequence at the start of `s`, 0 when it
// does not begin with one (a stray continuation byte, a cut sequence, an
// overlong form, a surrogate or a code point past U+10FFFF).
std::size_t utf8SequenceLength(std::string_view s, char32_t* codePoint) {
  // Reads s[0] unchecked, so `s` must not be empty; the loop in jsonString() sees to that.
  const auto lead = static_cast<unsigned char>(s[0]);
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  // The lead byte alone picks the length: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4. 0x80 to 0xBF,
  // a continuation byte with no lead, gives 0.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead >= 0xF8 || s.size() < length) return 0;
  // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. The bytes
  // C3 A9 start with 3, and the loop makes 3 << 6 | 0x29 = 0xE9.
  char32_t cp = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (c & 0x3F);
  }
  // Indexed by length: the smallest code point that needs that many bytes. C0 AF decodes to 0x2F,
  // below 0x80, and is refused as overlong.
  static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *codePoint = cp;
  return length;
}

void appendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u00";
  out += kHexDigits[code >> 4 & 15];
  out += kHexDigits[code & 15];
}

std::string hexOf(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    // Without the cast a byte from 0x80 up could be negative where char is signed, and index
    // before the digit table.
    const auto c = static_cast<unsigned char>(ch);
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 15];
  }
  return out;
}

// `"key": value` after the ones before it.
void appendMember(std::string& out, const char* key, const std::string& value) {
  // `out` opens with its brace, so a size of 1 means no member yet and no comma.
  if (out.size() > 1) out += ", ";
  out += '"';
  out += key;
  out += "\": ";
  out += value;
}

// A name's member, and its exact bytes beside it when the string cannot
// hold them.  `key_hex` is the key with "_hex" added.
void appendName(std::string& out, const char* key, const char* keyHex, std::string_view name) {
  bool lossless = true;
  appendMember(out, key, jsonString(name, &lossless));
  // Hex digits need no JSON escaping, so the bytes are quoted directly.
  if (!lossless) appendMember(out, keyHex, '"' + hexOf(name) + '"');
}

std::string jsonRanges(const std::vector<Range>& ranges) {
  std::string out = "[";
  for (const Range& r : ranges) {
    if (out.size() > 1) out += ", ";
    out += "{\"offset\": " + std::to_string(r.offset) + ", \"length\": ";
    // A negative length stands for a range whose end is not known.
    out += r.length < 0 ? "null" : std::to_string(r.length);
    out += r.uncertain ? ", \"uncertain\": true}" : ", \"uncertain\": false}";
  }
  return out + "]";
}

const char* resultWord(FileResult result) {
  switch (result) {
    case FileResult::done: return "done";
    case FileResult::failed: return "failed";
    case FileResult::skipped: return "skipped";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so a compiler can
  // warn when an enumerator is added.
  return "failed";
}

// A reason on one line: the lines of a message of several joined by a
// blank, the trailing newline dropped, control bytes escaped.
std::string oneLineReason(std::string_view reason) {
  while (!reason.empty() && reason.back() == '\n') reason.remove_suffix(1);
  // The inner newlines must become blanks before printableName() runs, which would write them as
  // escapes: "a\nb\n" comes out as "a b".
  std::string joined(reason);
  for (char& ch : joined) {
    if (ch == '\n') ch = ' ';
  }
  return printableName(joined);
}

// "m:ss", or "h:mm:ss" from an hour on.
std::string clockText(long long seconds) {
  char text[32];
  // 3725 seconds give 1:02:05; 59 give 0:59. The caller keeps `seconds` from being negative.
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  }
  return text;
}

}  // namespace

std::string digestLine(std::string_view hex, std::string_view name) {
  bool marked = false;
  const std::string escaped = checksumName(name, &marked);
  // The mark stands before the hash, not before the name: the name a\b gives \HASH, two blanks,
  // a\\b.
  std::string line = marked ? "\\" : "";
  line.append(hex);
  line += "  ";
  line += escaped;
  line += '\n';
  return line;
}

std::string digestLines(const FileReport& report) {
  std::string lines;
  if (!report.md5.empty()) lines += digestLine(report.md5, report.name);
  if (!report.sha1.empty()) lines += digestLine(report.sha1, report.name);
  return lines;
}

const char* functionWord(Function function) {
  switch (function) {
    case Function::chosenByScan: return "auto";
    case Function::encrypt: return "encrypt";
    case Function::decrypt: return "decrypt";
    case Function::recover: return "recover";
    case Function::testOuter:
    case Function::testOuterQuiet: return "test";
    case Function::testInner:
    case Function::testInnerQuiet: return "test-keyed";
    case Function::digestMd5:
    case Function::digestMd5Listing: return "md5";
    case Function::digestSha1: return "sha1";
    case Function::digestBoth: return "md5+sha1";
    case Function::plainInnerTest:
    case Function::plainInnerTestQuiet: return "encrypt-test";
    case Function::recoverOuterTest:
    case Function::recoverOuterTestQuiet: return "recover-test";
    case Function::recoverInnerTest:
    case Function::recoverInnerTestQuiet: return "recover-test-keyed";
  }
  return "auto";
}

std::string jsonString(std::string_view text, bool* lossless) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  if (lossless != nullptr) *lossless = true;
  while (!text.empty()) {
    char32_t cp = 0;
    const std::size_t length = utf8SequenceLength(text, &cp);
    if (length == 0) {
      // Only one byte is dropped, and decoding starts afresh at the next: E2 41 gives U+FFFD and
      // then a plain A, not one replacement for both.
      out += "\\ufffd";
      if (lossless != nullptr) *lossless = false;
      text.remove_prefix(1);
      continue;
    }
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      appendUnicodeEscape(out, static_cast<unsigned>(cp));
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out + '"';
}

std::string jsonLine(const FileReport& report) {
  std::string out = "{";
  appendName(out, "name", "name_hex", report.name);
  if (report.target.empty()) {
    appendMember(out, "target", "null");
  } else {
    appendName(out, "target", "target_hex", report.target);
  }
  appendMember(out, "function", '"' + std::string(functionWord(report.function)) + '"');
  appendMember(out, "result", '"' + std::string(resultWord(report.result)) + '"');
  // Unlike a name, a reason gets no hex key beside it: bytes that are not UTF-8 are simply
  // replaced.
  appendMember(out, "reason", report.reason.empty() ? "null" : jsonString(report.reason));
  appendMember(out, "bytes_in", std::to_string(report.bytesIn));
  appendMember(out, "bytes_out", std::to_string(report.bytesOut));
  if (!report.md5.empty()) appendMember(out, "md5", jsonString(report.md5));
  if (!report.sha1.empty()) appendMember(out, "sha1", jsonString(report.sha1));
  // Chosen by the function, not by the ranges, so a recovery that lost nothing still has "lost":
  // [].
  if (recovers(report.function)) appendMember(out, "lost", jsonRanges(report.lost));
  return out + "}\n";
}

std::string fileLine(const FileReport& report) {
  std::string line = printableName(report.name) + ": " + resultWord(report.result);
  if (!report.reason.empty()) line += ": " + oneLineReason(report.reason);
  if (!report.lost.empty()) {
    const std::size_t n = report.lost.size();
    line += ", " + std::to_string(n) + (n == 1 ? " range lost" : " ranges lost");
  }
  return line + '\n';
}

void RunTally::add(const FileReport& report) {
  switch (report.result) {
    case FileResult::done: ++done; break;
    case FileResult::failed: ++failed; break;
    case FileResult::skipped: ++skipped; break;
  }
  // Added whatever the result, so bytes read from a file that then failed count too.
  bytes += report.bytesIn;
}

std::string summaryLine(Env& env, const RunTally& tally, long long startMs) {
  long long ms = getCurrentTime(env) - startMs;
  // A clock set back during the run would otherwise give a negative time.
  if (ms < 0) ms = 0;
  char line[256];
  // Tenths are cut, not rounded: 1290 ms prints as 1.2 s.
  std::snprintf(line, sizeof line,
                "%lld file%s: %lld done, %lld failed, %lld skipped; %lld bytes in %lld.%lld s at %lld k/sec\n",
                tally.files(), tally.files() == 1 ? "" : "s", tally.done, tally.failed, tally.skipped, tally.bytes,
                ms / 1000, ms % 1000 / 100, kilobytesPerSecond(env, tally.bytes, startMs));
  return line;
}

std::string runProgressText(Env& env, const RunProgress& progress, long long startMs) {
  const long long rate = kilobytesPerSecond(env, progress.bytesDone, startMs);
  const long long leftKilobytes = (progress.bytesTotal - progress.bytesDone) >> 10;
  // The rate check also guards the division. Inputs that grew after the walk can push bytesDone
  // past bytesTotal; the remainder is then taken as 0. With 5120 k left at 2048 k/sec the quotient
  // is 2, shown as 0:02.
  const std::string left = rate > 0 ? clockText((leftKilobytes > 0 ? leftKilobytes : 0) / rate) : "-:--";
  char line[256];
  // The two blanks before the carriage return cover the tail of a slightly longer line printed
  // before.
  std::snprintf(line, sizeof line, "%lld of %lld files, %lld k, %lld k/sec, %s left  \r", progress.filesFinished,
                progress.filesTotal, progress.bytesDone >> 10, rate, left.c_str());
  return line;
}

}  // namespace vexlor
