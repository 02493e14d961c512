// The texts a run over many inputs tells: the digest lines, the JSON
// objects, the line per file, the summary and the progress line of the
// whole run.  Each is made from data alone and returned, newline included;
// what prints it, and where, is the program's.
//
// Digest lines (-c, -cs, -C with -m) are those of md5sum and sha1sum, so
// that `md5sum -c` and `sha1sum -c` check them: "HASH  name", the hash in
// lower case.  A name with a backslash, a newline or a carriage return is
// written as those tools write it: the line begins with a backslash and the
// name holds "\\", "\n" and "\r" for them.  Their -c undoes no other escape,
// but our names never reach a terminal raw: any other control byte is
// written as the program writes it everywhere (\t, \e, \xHH), under the
// same mark.  `md5sum -c` then refuses that one line as improperly formatted
// (with a warning; `--strict` makes it fail the check) rather than check
// some other file under a name that reads alike.
//
// -C writes two lines per file, the MD5 line and then the SHA-1 line.
// `md5sum -c` takes the lines of 32 digits and `sha1sum -c` those of 40;
// each warns of the other's lines as improperly formatted and checks its
// own.  For --strict, hand each tool its own lines:
//   grep -E '^\\?[0-9a-f]{32}  ' sums | md5sum -c --strict
//   grep -E '^\\?[0-9a-f]{40}  ' sums | sha1sum -c --strict
//
// JSON (--json): one object per file on one line, its keys in this order:
//   "name"      the input as given or walked
//   "target"    the output's path; null for tests and digests
//   "function"  functionWord() of the file's function
//   "result"    "done", "failed" or "skipped"
//   "reason"    the failure's message; null when there is none
//   "bytes_in", "bytes_out"  numbers
//   "md5", "sha1"  lower-case hex; present when computed
//   "lost"      for recoveries: [{"offset": N, "length": N or null (up to
//               the end, length unknown), "uncertain": true|false}, ...]
// Strings escape the quote, the backslash and every control character, C1
// (U+0080 to U+009F) and DEL included, as \u00XX.  A name is bytes, and
// JSON text is Unicode: in a name that is not valid UTF-8 each byte outside
// a valid sequence becomes U+FFFD, and a key "name_hex" (or "target_hex")
// follows it with the name's exact bytes in lower-case hex.  Without such a
// key the string is the name, exactly.
#ifndef VEXLOR_BATCH_REPORT_LINES_H_
#define VEXLOR_BATCH_REPORT_LINES_H_

#include <string>
#include <string_view>

#include "batch/file_report.h"
#include "stream/function.h"

namespace vexlor {

class Env;

// --- Digest lines ---

// "HASH  name\n" for `hex`, the name escaped and the line marked as md5sum
// does (see above).
std::string digestLine(std::string_view hex, std::string_view name);
// The digest lines of a file: its MD5 line, its SHA-1 line or both, as far
// as they were computed; empty when none was.
std::string digestLines(const FileReport& report);

// --- JSON ---

// A stable word for each function: "encrypt", "decrypt", "recover", "test"
// (-t), "test-keyed" (-T), "md5" (-c), "sha1" (-cs), "md5+sha1" (-C),
// "encrypt-test" (-T then -e: keyed like an encryption, nothing written),
// "recover-test" and "recover-test-keyed" (-t or -T then -dr), and "auto"
// for an input whose direction the scan never decided.  A function that
// only hides the progress line has the word of the one it hides it for.
const char* functionWord(Function function);
// `text` as a JSON string, quotes included; *lossless is set false when it
// was not valid UTF-8 (each byte outside a valid sequence became U+FFFD).
std::string jsonString(std::string_view text, bool* lossless = nullptr);
// The file's JSON object and a newline.
std::string jsonLine(const FileReport& report);

// --- What a person reads ---

// "name: done", "name: failed: reason", "name: skipped: reason", the name
// through printableName() and the reason on one line; a recovery that lost
// anything adds how many ranges.  A newline ends it.
std::string fileLine(const FileReport& report);

// What the summary counts, added up one report at a time, so that a run
// need not keep its reports to sum them.
struct RunTally {
  long long done = 0;
  long long failed = 0;
  long long skipped = 0;
  long long bytes = 0;  // the bytes read, of every file
  void add(const FileReport& report);
  long long files() const { return done + failed + skipped; }
};

// "3 files: 2 done, 1 failed, 0 skipped; 70000 bytes in 1.2 s at 57 k/sec\n",
// the time since `startMs` (getCurrentTime() of `env`).
std::string summaryLine(Env& env, const RunTally& tally, long long startMs);

// Where the whole run stands.  `bytesTotal` is the sum of the inputs'
// sizes as the walk found them.
struct RunProgress {
  long long filesFinished = 0;  // done, failed or skipped
  long long filesTotal = 0;
  long long bytesDone = 0;
  long long bytesTotal = 0;
};

// The progress line of the whole run since `startMs`, ending in a carriage
// return like the progress line of one file:
//   "12 of 200 files, 5120 k, 2048 k/sec, 0:17 left  \r"
// with "-:--" left until a rate can be told.
std::string runProgressText(Env& env, const RunProgress& progress, long long startMs);

}  // namespace vexlor

#endif  // VEXLOR_BATCH_REPORT_LINES_H_
