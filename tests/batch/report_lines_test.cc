// The texts of a run over many inputs, checked by the tools that read them:
// md5sum -c and sha1sum -c check the digest lines of files with odd names,
// and a JSON parser reads every JSON line back to the name's exact bytes.
#include "batch/report_lines.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "crypto/md5.h"
#include "crypto/sha1.h"
#include "platform/env.h"
#include "platform/printable.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::TempDir;
using testing::writeText;

struct Shell {
  int exitCode = -1;
  std::string out;  // standard output and standard error
};

// `command` run by sh, with standard error joined to standard output.
Shell runShell(const std::string& command) {
  Shell result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string hexOf(const std::uint8_t* bytes, int n) {
  std::string hex;
  char two[3];
  for (int i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    hex += two;
  }
  return hex;
}

// A file of the given name and content in `dir`, and its report as a digest
// run over it would give it.
FileReport digestedFile(const TempDir& dir, const std::string& name, const std::string& content) {
  writeText(dir.file(name), content);
  VMD5 md5;
  VSHA1 sha1;
  md5.update(content.data(), static_cast<int>(content.size()));
  sha1.update(content.data(), static_cast<int>(content.size()));
  FileReport report;
  report.name = name;
  report.function = Function::digestBoth;
  report.result = FileResult::done;
  report.bytesIn = static_cast<std::int64_t>(content.size());
  report.md5 = hexOf(md5.digest(), 16);
  report.sha1 = hexOf(sha1.digest(), 20);
  return report;
}

// Names md5sum and sha1sum write and read back, each escape they know
// among them.
const char* const kCheckableNames[] = {
    "plain.txt", "with space", " leading space", "trailing space ", "-leading-dash", "*star",
    "back\\slash", "new\nline", "carriage\rreturn", "\\\n\r all three", "non-utf8-\xff\xfe",
    "utf8-\xc3\xa9t\xc3\xa9", "ends-in-backslash\\",
};

std::vector<FileReport> checkableFiles(const TempDir& dir) {
  std::vector<FileReport> files;
  int i = 0;
  for (const char* name : kCheckableNames) files.push_back(digestedFile(dir, name, "content " + std::to_string(i++)));
  return files;
}

std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Byte for byte what coreutils writes for the same files, in any order.
TEST(DigestLines, AreTheLinesOfMd5sumAndSha1sum) {
  TempDir dir;
  std::string md5Lines, sha1Lines;
  for (const FileReport& f : checkableFiles(dir)) {
    md5Lines += digestLine(f.md5, f.name);
    sha1Lines += digestLine(f.sha1, f.name);
  }
  const Shell md5sum = runShell("cd '" + dir.path() + "' && md5sum -- *");
  const Shell sha1sum = runShell("cd '" + dir.path() + "' && sha1sum -- *");
  ASSERT_EQ(md5sum.exitCode, 0) << md5sum.out;
  ASSERT_EQ(sha1sum.exitCode, 0) << sha1sum.out;
  EXPECT_EQ(sortedLines(md5Lines), sortedLines(md5sum.out));
  EXPECT_EQ(sortedLines(sha1Lines), sortedLines(sha1sum.out));
}

// Each tool checks every file from its own lines, strictly, and from the
// two lines per file that -C writes.
TEST(DigestLines, PassMd5sumAndSha1sumCheck) {
  TempDir dir;
  const std::vector<FileReport> files = checkableFiles(dir);
  std::string md5Only, sha1Only, both;
  for (FileReport f : files) {
    both += digestLines(f);
    const std::string sha1 = f.sha1;
    f.sha1.clear();
    md5Only += digestLines(f);
    f.md5.clear();
    f.sha1 = sha1;
    sha1Only += digestLines(f);
  }
  writeText(dir.file("md5.sums"), md5Only);
  writeText(dir.file("sha1.sums"), sha1Only);
  writeText(dir.file("both.sums"), both);
  const int n = static_cast<int>(files.size());
  for (const char* command : {"md5sum -c --strict md5.sums", "sha1sum -c --strict sha1.sums", "md5sum -c both.sums",
                              "sha1sum -c both.sums"}) {
    SCOPED_TRACE(command);
    const Shell check = runShell("cd '" + dir.path() + "' && " + command);
    EXPECT_EQ(check.exitCode, 0) << check.out;
    EXPECT_EQ(countOf(check.out, ": OK\n"), n) << check.out;
  }
}

// A changed file fails the check: the lines name the files they hash.
TEST(DigestLines, ACheckOfAChangedFileFails) {
  TempDir dir;
  const std::vector<FileReport> files = checkableFiles(dir);
  std::string lines;
  for (const FileReport& f : files) lines += digestLines(f);
  writeText(dir.file("both.sums"), lines);
  writeText(dir.file("new\nline"), "changed");
  for (const char* tool : {"md5sum", "sha1sum"}) {
    const Shell check = runShell("cd '" + dir.path() + "' && " + tool + " -c both.sums");
    EXPECT_EQ(check.exitCode, 1) << check.out;
    EXPECT_EQ(countOf(check.out, ": FAILED\n"), 1) << check.out;
  }
}

// No raw control byte leaves in a line; md5sum -c, which cannot read them
// escaped, refuses those lines rather than check the file of a name that
// reads alike, and --strict fails on them.
TEST(DigestLines, OtherControlBytesAreEscapedAndNeverCheckAnotherFile) {
  struct Case {
    const char* name;
    const char* line;  // after the 32 digits of the marked line
  };
  const Case kCases[] = {
      {"tab\there", "  tab\\there\n"},    {"esc\x1b[2J", "  esc\\e[2J\n"}, {"bell\x07", "  bell\\x07\n"},
      {"del\x7f", "  del\\x7F\n"},        {"\x01\\", "  \\x01\\\\\n"},
  };
  TempDir dir;
  const FileReport plain = digestedFile(dir, "plain", "plain");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const FileReport f = digestedFile(dir, c.name, "odd");
    const std::string line = digestLine(f.md5, f.name);
    EXPECT_EQ(line, "\\" + f.md5 + c.line);
    // A file whose name is the escape's text, with the same content.
    const std::string lookAlike = std::string(c.line).substr(2, std::string(c.line).size() - 3);
    writeText(dir.file(lookAlike), "odd");
    writeText(dir.file("one.sums"), line + digestLine(plain.md5, plain.name));
    const Shell loose = runShell("cd '" + dir.path() + "' && md5sum -c one.sums");
    EXPECT_EQ(loose.exitCode, 0) << loose.out;
    EXPECT_EQ(loose.out.find("plain: OK\n"), 0u) << loose.out;
    EXPECT_EQ(countOf(loose.out, "OK"), 1) << loose.out;
    EXPECT_NE(loose.out.find("improperly formatted"), std::string::npos) << loose.out;
    EXPECT_NE(runShell("cd '" + dir.path() + "' && md5sum -c --strict one.sums").exitCode, 0);
  }
}

TEST(DigestLines, OnlyTheComputedDigests) {
  FileReport f;
  f.name = "a";
  EXPECT_EQ(digestLines(f), "");
  f.sha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
  EXPECT_EQ(digestLines(f), "da39a3ee5e6b4b0d3255bfef95601890afd80709  a\n");
  f.md5 = "d41d8cd98f00b204e9800998ecf8427e";
  EXPECT_EQ(digestLines(f),
            "d41d8cd98f00b204e9800998ecf8427e  a\n"
            "da39a3ee5e6b4b0d3255bfef95601890afd80709  a\n");
}

// --- JSON ---

std::string bytesHex(const std::string& s) {
  return hexOf(reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<int>(s.size()));
}

FileReport reportOf(const std::string& name, Function function, FileResult result, const std::string& reason = "") {
  FileReport r;
  r.name = name;
  r.function = function;
  r.result = result;
  r.reason = reason;
  return r;
}

// Reports of every kind, with names and reasons that JSON must escape.
std::vector<FileReport> jsonReports() {
  std::vector<FileReport> reports;
  for (const char* name : kCheckableNames) {
    reports.push_back(reportOf(name, Function::testOuter, FileResult::done));
  }
  // C0, DEL and C1 controls; a surrogate, an overlong form, a cut sequence
  // and a code point past Unicode, none of them UTF-8; four bytes that are.
  for (const char* name : {"quote\"d", "tab\t\x1b[31m\x7f", "c1-\xc2\x85-\xc2\x9f-\xc2\xa0",
                           "\xed\xa0\x80 surrogate", "\xc0\xaf overlong", "cut \xe2\x82",
                           "\xf4\x90\x80\x80 past U+10FFFF", "emoji \xf0\x9f\x94\x91", ""}) {
    reports.push_back(reportOf(name, Function::decrypt, FileResult::failed,
                               "inner digest mismatch - \"probably\" wrong passphrase\nsecond line \\ \x01\n"));
  }
  FileReport written = reportOf("a/b.txt", Function::encrypt, FileResult::done);
  written.target = "out/a/b\xff.txt.vlk";
  written.bytesIn = 70000;
  written.bytesOut = 70321;
  reports.push_back(written);
  FileReport recovered = reportOf("d.vlk", Function::recover, FileResult::done);
  recovered.target = "d";
  recovered.lost = {{30004, 30004, false}, {90012, -1, false}, {120016, 512, true}};
  reports.push_back(recovered);
  reports.push_back(reportOf("intact.vlk", Function::recover, FileResult::done));
  return reports;
}

// Parses every line as strict JSON (no duplicate keys, no NaN, no raw
// control characters, no lone surrogates) and prints, for each, the hex
// of the name's bytes as a reader recovers them, then its keys.
const char* const kJsonReader = R"(
import json, sys
def pairs(items):
    keys = [k for k, _ in items]
    assert len(keys) == len(set(keys)), keys
    return dict(items)
def bad_constant(c):
    raise ValueError(c)
for line in sys.stdin.buffer.read().decode('utf-8').split('\n')[:-1]:
    o = json.loads(line, object_pairs_hook=pairs, parse_constant=bad_constant)
    for k in ('name', 'target', 'reason'):
        if isinstance(o.get(k), str):
            o[k].encode('utf-8')  # a lone surrogate raises
    raw = {}
    for k in ('name', 'target'):
        if o[k] is None:
            continue
        if k + '_hex' in o:
            raw[k] = bytes.fromhex(o[k + '_hex'])
            try:
                raw[k].decode('utf-8')
                raise AssertionError('exact bytes beside a string that holds them: ' + line)
            except UnicodeDecodeError:
                pass
        else:
            raw[k] = o[k].encode('utf-8')
    keys = [k for k in o.keys() if not k.endswith('_hex')]
    print(raw['name'].hex(), raw['target'].hex() if 'target' in raw else '-', ','.join(keys))
)";

TEST(JsonLines, EveryLineParsesBackToTheNamesExactBytes) {
  TempDir dir;
  std::string lines;
  std::string expected;
  for (const FileReport& r : jsonReports()) {
    lines += jsonLine(r);
    expected += bytesHex(r.name) + " " + (r.target.empty() ? "-" : bytesHex(r.target)) +
                " name,target,function,result,reason,bytes_in,bytes_out" + (recovers(r.function) ? ",lost\n" : "\n");
  }
  writeText(dir.file("lines.json"), lines);
  writeText(dir.file("reader.py"), kJsonReader);
  const Shell read = runShell("python3 '" + dir.file("reader.py") + "' < '" + dir.file("lines.json") + "'");
  ASSERT_EQ(read.exitCode, 0) << read.out;
  EXPECT_EQ(read.out, expected);
  // One line per object, and not one control byte inside it.
  for (const std::string& line : sortedLines(lines)) {
    for (const char ch : line) EXPECT_FALSE(isControlByte(static_cast<unsigned char>(ch))) << line;
  }
}

TEST(JsonLines, ExactText) {
  FileReport r =
      reportOf("x\xff\"y", Function::recover, FileResult::failed, "file header corrupted, cannot decrypt.\n");
  r.target = "x";
  r.bytesIn = 12;
  r.lost = {{0, -1, true}};
  EXPECT_EQ(jsonLine(r),
            "{\"name\": \"x\\ufffd\\\"y\", \"name_hex\": \"78ff2279\", \"target\": \"x\", \"function\": \"recover\", "
            "\"result\": \"failed\", \"reason\": \"file header corrupted, cannot decrypt.\\u000a\", \"bytes_in\": 12, "
            "\"bytes_out\": 0, \"lost\": [{\"offset\": 0, \"length\": null, \"uncertain\": true}]}\n");
  FileReport digest = reportOf("f", Function::digestBoth, FileResult::done);
  digest.md5 = "d41d8cd98f00b204e9800998ecf8427e";
  digest.sha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
  EXPECT_EQ(jsonLine(digest),
            "{\"name\": \"f\", \"target\": null, \"function\": \"md5+sha1\", \"result\": \"done\", \"reason\": null, "
            "\"bytes_in\": 0, \"bytes_out\": 0, \"md5\": \"d41d8cd98f00b204e9800998ecf8427e\", "
            "\"sha1\": \"da39a3ee5e6b4b0d3255bfef95601890afd80709\"}\n");
}

// One word per function the command line can give, each its own; the
// variants that only hide the progress line share their function's word.
TEST(JsonLines, FunctionWords) {
  const std::pair<Function, const char*> kWords[] = {
      {Function::chosenByScan, "auto"},
      {Function::encrypt, "encrypt"},
      {Function::decrypt, "decrypt"},
      {Function::recover, "recover"},
      {Function::testOuter, "test"},
      {Function::testOuterQuiet, "test"},
      {Function::testInner, "test-keyed"},
      {Function::testInnerQuiet, "test-keyed"},
      {Function::digestMd5, "md5"},
      {Function::digestMd5Listing, "md5"},
      {Function::digestSha1, "sha1"},
      {Function::digestBoth, "md5+sha1"},
      {Function::plainInnerTest, "encrypt-test"},
      {Function::plainInnerTestQuiet, "encrypt-test"},
      {Function::recoverOuterTest, "recover-test"},
      {Function::recoverOuterTestQuiet, "recover-test"},
      {Function::recoverInnerTest, "recover-test-keyed"},
      {Function::recoverInnerTestQuiet, "recover-test-keyed"},
  };
  for (const auto& [function, word] : kWords) EXPECT_STREQ(functionWord(function), word);
}

// --- What a person reads ---

TEST(FileLines, NameResultAndReasonOnOneLine) {
  const std::pair<FileReport, const char*> kLines[] = {
      {reportOf("a.txt", Function::encrypt, FileResult::done), "a.txt: done\n"},
      {reportOf("evil\x1b]0;title\x07\nname", Function::decrypt, FileResult::done),
       "evil\\e]0;title\\x07\\nname: done\n"},
      {reportOf("b.vlk", Function::decrypt, FileResult::failed, "inner VRND hash mismatch, probably wrong key.\n"),
       "b.vlk: failed: inner VRND hash mismatch, probably wrong key.\n"},
      {reportOf("g.vlk", Function::testOuter, FileResult::failed,
                "sorry, but this file is garbage.\nsomeone sent it via ftp using ASCII mode,\n"),
       "g.vlk: failed: sorry, but this file is garbage. someone sent it via ftp using ASCII mode,\n"},
      {reportOf("r", Function::decrypt, FileResult::failed, "can't read\r\x1b[2K"), "r: failed: can't read\\r\\e[2K\n"},
      {reportOf("c", Function::encrypt, FileResult::skipped), "c: skipped\n"},
      {reportOf("c", Function::encrypt, FileResult::skipped, "c.vlk exists; -f replaces it"),
       "c: skipped: c.vlk exists; -f replaces it\n"},
  };
  for (const auto& [report, line] : kLines) EXPECT_EQ(fileLine(report), line);
  FileReport lost = reportOf("d.vlk", Function::recover, FileResult::done);
  lost.lost = {{0, 30004, false}};
  EXPECT_EQ(fileLine(lost), "d.vlk: done, 1 range lost\n");
  lost.lost.push_back({60008, -1, false});
  EXPECT_EQ(fileLine(lost), "d.vlk: done, 2 ranges lost\n");
}

// A clock the test sets.
class ClockEnv : public EnvWrapper {
 public:
  ClockEnv() : EnvWrapper(Env::Default()) {}
  std::int64_t nowMicros() override { return nowMs * 1000 + 456; }
  long long nowMs = 1'700'000'000'000;
};

TEST(Summary, CountsBytesTimeAndRate) {
  ClockEnv env;
  RunTally tally;
  FileReport r = reportOf("a", Function::encrypt, FileResult::done);
  r.bytesIn = 3 << 20;
  tally.add(r);
  r.result = FileResult::failed;
  r.bytesIn = 1 << 20;
  tally.add(r);
  r.result = FileResult::skipped;
  r.bytesIn = 0;
  tally.add(r);
  const long long start = env.nowMs - 2050;
  EXPECT_EQ(summaryLine(env, tally, start),
            "3 files: 1 done, 1 failed, 1 skipped; 4194304 bytes in 2.0 s at 1998 k/sec\n");
  RunTally one;
  one.add(reportOf("a", Function::testOuter, FileResult::done));
  EXPECT_EQ(summaryLine(env, one, env.nowMs), "1 file: 1 done, 0 failed, 0 skipped; 0 bytes in 0.0 s at 0 k/sec\n");
  EXPECT_EQ(summaryLine(env, RunTally{}, env.nowMs + 5000),
            "0 files: 0 done, 0 failed, 0 skipped; 0 bytes in 0.0 s at 0 k/sec\n");
}

TEST(RunProgressLine, FilesBytesRateAndTimeLeft) {
  struct Case {
    RunProgress progress;
    long long elapsedMs;
    const char* line;
  };
  const Case kCases[] = {
      {{0, 200, 0, 40 << 20}, 0, "0 of 200 files, 0 k, 0 k/sec, -:-- left  \r"},
      {{12, 200, 5 << 20, 40 << 20}, 2500, "12 of 200 files, 5120 k, 2048 k/sec, 0:17 left  \r"},
      {{1, 10, 1 << 20, 4000LL << 20}, 1000, "1 of 10 files, 1024 k, 1024 k/sec, 1:06:39 left  \r"},
      {{10, 10, 40 << 20, 40 << 20}, 4000, "10 of 10 files, 40960 k, 10240 k/sec, 0:00 left  \r"},
      // A file that grew while it was read: never a negative time.
      {{3, 3, 2 << 20, 1 << 20}, 1000, "3 of 3 files, 2048 k, 2048 k/sec, 0:00 left  \r"},
  };
  ClockEnv env;
  for (const Case& c : kCases) {
    EXPECT_EQ(runProgressText(env, c.progress, env.nowMs - c.elapsedMs), c.line);
  }
}

}  // namespace
}  // namespace vexlor
