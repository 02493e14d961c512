// The record work of -e, -d, -t and -T may be spread over several threads
// (VEXLOR threads:N).  However many there are, the results must be those of
// the single thread: the same container bytes for the same random draws, and
// a decryption that stops at the first bad record delivers exactly the
// records before it, to a new file or to a stream, with the same message and
// exit status.  A pipeline that reorders, drops or repeats records, that
// draws the gap and EOF-field bytes out of order, or that writes a record
// that follows a bad one fails here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "format/layout.h"
#include "platform/env.h"
#include "support/container_builder.h"
#include "support/container_layout.h"
#include "support/container_reader.h"
#include "support/in_process.h"
#include "support/outer_digests.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/thread_counts.h"

namespace vexlor {
namespace {

using testing::readFile;
using testing::RunResult;
using testing::runVexlor;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

const char* const kPhrase = "pass phrase";  // the container builder's default

// The thread settings compared; the first is the reference.  "" leaves the
// count to the CPUs the process may use.
const std::vector<std::string> kThreadSettings = [] {
  std::vector<std::string> settings;
  for (const int threads : testing::threadCounts()) settings.push_back("threads:" + std::to_string(threads));
  settings.push_back("");
  return settings;
}();
const std::vector<std::string>& kEncryptThreads = kThreadSettings;
const std::vector<std::string>& kDecryptThreads = kThreadSettings;

std::string settingsWith(const std::string& threads) {
  return threads.empty() ? "keyiter:100" : "keyiter:100 " + threads;
}

// What a run says, without what depends on the clock: the progress meter,
// redrawn with a rate, the summary's rate and the time the key derivation
// took.
std::string messages(const std::string& text) {
  static const std::regex meter("[a-z]+ [0-9]{3,}% >[-X]*< [0-9]+ k, [0-9]+ k/sec  \r");
  static const std::regex timing("iterations in [0-9]+ msec");
  static const std::regex rate("bytes at [0-9]+ k/sec");
  const std::string untimed = std::regex_replace(text, timing, "iterations in N msec");
  return std::regex_replace(std::regex_replace(untimed, meter, ""), rate, "bytes at N k/sec");
}

// --- the same draws give the same container ---------------------------------------------

// Everything the random generator is seeded from, fixed: the clock, the
// process id and the random device (the same bytes for every request, so
// that the draws do not hang on how often it was asked).  The stack address
// it also mixes in is the same for runs started from the same place.
class SeededEnv : public EnvWrapper {
 public:
  SeededEnv() : EnvWrapper(Env::Default()) {}
  std::int64_t nowMicros() override { return 1'750'000'000'000'000; }
  unsigned processId() override { return 4242; }
  bool readRandom(void* buffer, std::size_t n) override {
    auto* p = static_cast<std::uint8_t*>(buffer);
    for (std::size_t k = 0; k < n; ++k) p[k] = static_cast<std::uint8_t>(0xA5 ^ (k * 29));
    return true;
  }
  // The process's own standard input stays as it is for the other tests.
  void standardInputCarriesData() override {}
  // Standard input is a real pipe, fed by a thread of its own.
  std::unique_ptr<ReadableFile> openStandardInput() override {
    return Env::Default()->openForReading("/dev/fd/" + std::to_string(stdinFd));
  }

  int stdinFd = -1;
};

using InProcess = testing::InProcessRun;

// One run of the program in this process under a SeededEnv; `stdinBytes`,
// when given, arrive through a pipe.
InProcess runSeeded(std::vector<std::string> args, const std::string& threads, const Bytes* stdinBytes) {
  SeededEnv env;
  int fds[2] = {-1, -1};
  std::thread feeder;
  if (stdinBytes != nullptr) {
    if (pipe(fds) != 0) return {-1, "pipe failed"};
    env.stdinFd = fds[0];
    feeder = std::thread([fd = fds[1], stdinBytes] {
      const std::uint8_t* p = stdinBytes->data();
      std::size_t left = stdinBytes->size();
      while (left > 0) {
        const ssize_t put = ::write(fd, p, left);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        p += put;
        left -= static_cast<std::size_t>(put);
      }
      close(fd);
    });
  }
  const InProcess r = testing::runInProcess(env, std::move(args), settingsWith(threads));
  if (feeder.joinable()) {
    // Whatever the run left unread, so that the feeder can finish.
    char sink[65536];
    while (::read(fds[0], sink, sizeof sink) > 0) {
    }
    feeder.join();
    close(fds[0]);
  }
  return r;
}

TEST(ThreadCounts, SameDrawsGiveTheSameContainerWhateverTheThreadCount) {
  constexpr std::size_t kChunk = kChunkLength;
  const std::vector<std::size_t> sizes = {0,          1,          kChunk - 1, kChunk, kChunk + 1,
                                          5 * kChunk + 17, 3 * 1024 * 1024 + 5};
  TempDir dir;
  int serial = 0;
  for (const std::size_t size : sizes) {
    const Bytes plain = testing::randomBytes(size, static_cast<std::uint32_t>(size) + 3);
    const std::string plainFile = dir.file("plain-" + std::to_string(size));
    testing::writeFile(plainFile, plain);
    for (const bool fromStream : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + " bytes from " + (fromStream ? "standard input" : "a file"));
      auto encrypt = [&](const std::string& threads) {
        const std::string out = dir.file("sealed-" + std::to_string(++serial) + ".vlk");
        const InProcess r = runSeeded({"-e", "-k", kPhrase, fromStream ? "-" : plainFile, out}, threads,
                                      fromStream ? &plain : nullptr);
        EXPECT_EQ(r.exitCode, 0) << threads << "\n" << r.out;
        EXPECT_NE(r.out.find("encrypted " + std::to_string(size) + " bytes at"), std::string::npos)
            << threads << "\n" << r.out;
        return readFile(out);
      };
      // Two single-thread runs must agree, or agreement below proves nothing.
      const Bytes reference = encrypt(kEncryptThreads.front());
      ASSERT_TRUE(encrypt(kEncryptThreads.front()) == reference) << "the seeded runs are not repeatable";
      const testing::ReadContainer read = testing::readContainer(reference, kPhrase);
      ASSERT_EQ(read.error, "");
      ASSERT_TRUE(read.plain == plain);
      for (std::size_t t = 1; t < kEncryptThreads.size(); ++t) {
        const std::string& threads = kEncryptThreads[t];
        const Bytes sealed = encrypt(threads);
        if (sealed == reference) continue;
        std::size_t at = 0;
        while (at < sealed.size() && at < reference.size() && sealed[at] == reference[at]) ++at;
        const testing::RecordLayout layout = testing::recordLayout(reference);
        std::size_t record = 0;
        while (record < layout.blockEnds.size() && layout.blockEnds[record] <= at) ++record;
        ADD_FAILURE() << "\"" << threads << "\": " << sealed.size() << " bytes, the single thread's "
                      << reference.size() << "; first difference at byte " << at << ", in data block "
                      << record << " of " << layout.blockEnds.size();
      }
    }
  }
}

// A container of another thread count opens alike with each count, and
// passes both tests, read from a file or a pipe: every record is taken, and
// none twice.
TEST(ThreadCounts, EveryThreadCountOpensAndChecksTheSameContainer) {
  const Bytes plain = testing::randomBytes(7 * kChunkLength + 1234, 77);
  TempDir dir;
  testing::writeFile(dir.file("plain"), plain);
  ASSERT_EQ(runSeeded({"-e", "-k", kPhrase, dir.file("plain"), dir.file("sealed.vlk")}, "threads:3", nullptr)
                .exitCode,
            0);
  const Bytes sealed = readFile(dir.file("sealed.vlk"));
  int serial = 0;
  for (const std::string& threads : kDecryptThreads) {
    for (const bool fromStream : {false, true}) {
      SCOPED_TRACE("\"" + threads + "\" from " + (fromStream ? "standard input" : "a file"));
      const std::string out = dir.file("back-" + std::to_string(++serial));
      const InProcess r = runSeeded({"-d", "-k", kPhrase, fromStream ? "-" : dir.file("sealed.vlk"), out},
                                    threads, fromStream ? &sealed : nullptr);
      EXPECT_EQ(r.exitCode, 0) << r.out;
      EXPECT_NE(r.out.find("decrypted " + std::to_string(plain.size()) + " bytes at"), std::string::npos) << r.out;
      EXPECT_TRUE(readFile(out) == plain);
      const struct {
        std::vector<std::string> args;
        const char* verdict;
      } checks[] = {
          {{"-T", "-k", kPhrase, fromStream ? "-" : dir.file("sealed.vlk")},
           "*** full integrity checked - OK ***"},
          {{"-t", fromStream ? "-" : dir.file("sealed.vlk")}, "*** outer integrity checked - OK ***"},
      };
      for (const auto& c : checks) {
        const InProcess t = runSeeded(c.args, threads, fromStream ? &sealed : nullptr);
        EXPECT_EQ(t.exitCode, 0) << c.args.front() << "\n" << t.out;
        EXPECT_NE(t.out.find(std::string("decrypted ") + std::to_string(plain.size()) + " bytes at"),
                  std::string::npos)
            << c.args.front() << "\n" << t.out;
        EXPECT_NE(t.out.find(c.verdict), std::string::npos) << c.args.front() << "\n" << t.out;
      }
    }
  }
}

// The whole suite can be run with a chosen thread count
// (VEXLOR_TEST_THREADS=N, see docs/testing.md); that proves nothing unless
// the count reaches the program, behind any settings of the test's own.
TEST(ThreadCounts, SuiteWideThreadCountReachesTheProgram) {
  TempDir dir;
  testing::writeText(dir.file("plain"), "some plain text\n");
  const std::string warning = "warning: threads: wants a number from 1 to 64";
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    bool warned;
  } cases[] = {
      {"added to the test's settings", {{"VEXLOR_TEST_THREADS", "65"}, {"VEXLOR", "keyiter:100"}}, true},
      {"set where the test sets none", {{"VEXLOR_TEST_THREADS", "65"}}, true},
      {"behind the test's own count", {{"VEXLOR_TEST_THREADS", "65"}, {"VEXLOR", "threads:2"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::RunOptions o;
    o.cwd = dir.path();
    o.env = c.env;
    const RunResult r = runVexlor({"-C", "plain"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.find(warning) != std::string::npos, c.warned) << r.out;
  }
}

// --- the first bad record ---------------------------------------------------------------

// Eleven records of mixed lengths, so that neither a fixed record size nor
// a run of whole chunks is taken for granted.
const std::vector<std::size_t> kRecords = {30004, 30004, 4096, 30004, 1,    30004,
                                           30004, 777,   30004, 30004, 12345};

struct Expected {
  int exitCode;
  std::string message;  // a whole line the run prints
};

struct Damage {
  std::string what;
  Bytes bytes;
  std::size_t delivered;  // plain bytes a decryption delivers before it stops
  Expected keyed;         // -d and -T
  Expected keyless;       // -t
};

class FirstBadRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ContainerPlan plan;
    plan.blocks = kRecords;
    std::size_t total = 0;
    for (std::size_t n : kRecords) total += n;
    plan.plain = testing::randomBytes(total, 13);
    plain = plan.plain;
    container = testing::buildContainer(plan);
  }

  // The plain bytes of the records before record k.
  std::size_t before(std::size_t k) const {
    std::size_t n = 0;
    for (std::size_t j = 0; j < k; ++j) n += kRecords[j];
    return n;
  }
  std::size_t offsetOf(std::size_t k) const { return container.blocks.at(k).offset; }

  // Every function with every thread count on the damaged bytes: what the
  // single thread does, the others must do too.
  void check(const Damage& d) const;

  Bytes plain;
  testing::Container container;
};

struct Runs {
  // outer reads the file at offsets on its workers, outerFromStream reads
  // standard input in order on the calling thread.
  RunResult toFile, fileToStream, streamToStream, inner, outer, outerFromStream;
  Bytes fileOutput;
  bool fileKept = false;
};

void FirstBadRecord::check(const Damage& d) const {
  SCOPED_TRACE(d.what);
  const Bytes prefix(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(d.delivered));
  const bool decrypts = d.keyed.exitCode == 0;
  std::vector<Runs> all;
  for (const std::string& threads : kDecryptThreads) {
    SCOPED_TRACE("\"" + threads + "\"");
    TempDir dir;
    testing::writeFile(dir.file("in.vlk"), d.bytes);
    const testing::RunOptions o = testing::inDir(dir, settingsWith(threads));
    testing::RunOptions shell = o;
    shell.program = "/bin/sh";
    shell.env["V"] = VEXLOR_BINARY;
    Runs r;
    r.toFile = runVexlor({"-d", "-k", kPhrase, "in.vlk", "out"}, o);
    r.fileToStream = runVexlor({"-d", "-k", kPhrase, "in.vlk", "-"}, o);
    r.streamToStream = runVexlor({"-c", std::string("cat in.vlk | \"$V\" -d -k '") + kPhrase + "' - -"}, shell);
    r.inner = runVexlor({"-T", "-k", kPhrase, "in.vlk"}, o);
    r.outer = runVexlor({"-t", "in.vlk"}, o);
    r.outerFromStream = runVexlor({"-c", "cat in.vlk | \"$V\" -t -"}, shell);
    r.fileKept = testing::fileExists(dir.file("out"));
    if (r.fileKept) r.fileOutput = readFile(dir.file("out"));

    // What the run must do, thread count or not.
    for (const RunResult* keyed : {&r.toFile, &r.fileToStream, &r.streamToStream, &r.inner}) {
      EXPECT_EQ(keyed->signal, 0);
      EXPECT_EQ(keyed->exitCode, d.keyed.exitCode) << keyed->out << keyed->err;
      EXPECT_NE((keyed->out + keyed->err).find(d.keyed.message + "\n"), std::string::npos)
          << keyed->out << keyed->err;
    }
    for (const RunResult* keyless : {&r.outer, &r.outerFromStream}) {
      EXPECT_EQ(keyless->signal, 0);
      EXPECT_EQ(keyless->exitCode, d.keyless.exitCode) << keyless->out;
      EXPECT_NE(keyless->out.find(d.keyless.message + "\n"), std::string::npos) << keyless->out;
    }
    // To a new name: the whole plain text, or no file at all, and a line
    // that points to the recovery.
    const std::string recoveryLine = "use -dr to recover every intact block\n";
    EXPECT_EQ(r.fileKept, decrypts);
    if (decrypts) {
      EXPECT_TRUE(r.fileOutput == prefix) << "not the plain text of the records before the end";
    }
    EXPECT_EQ(r.toFile.out.find(recoveryLine) != std::string::npos, !decrypts) << r.toFile.out;
    // To a stream: exactly those records, and nothing of those after them.
    for (const RunResult* stream : {&r.fileToStream, &r.streamToStream}) {
      EXPECT_EQ(stream->out.size(), d.delivered);
      EXPECT_TRUE(Bytes(stream->out.begin(), stream->out.end()) == prefix)
          << "not the plain text of the records before the damage";
      EXPECT_EQ(stream->err.find(recoveryLine) != std::string::npos, !decrypts) << stream->err;
    }
    EXPECT_EQ(r.inner.out.find(recoveryLine), std::string::npos) << r.inner.out;
    all.push_back(std::move(r));
  }
  // Word for word what the single thread says.
  const Runs& one = all.front();
  for (std::size_t t = 1; t < all.size(); ++t) {
    SCOPED_TRACE("\"" + kDecryptThreads[t] + "\" against the single thread");
    const Runs& r = all[t];
    EXPECT_EQ(messages(r.toFile.out), messages(one.toFile.out));
    EXPECT_EQ(messages(r.fileToStream.err), messages(one.fileToStream.err));
    EXPECT_EQ(messages(r.streamToStream.err), messages(one.streamToStream.err));
    EXPECT_EQ(messages(r.inner.out), messages(one.inner.out));
    EXPECT_EQ(messages(r.outer.out), messages(one.outer.out));
    EXPECT_EQ(messages(r.outerFromStream.out), messages(one.outerFromStream.out));
  }
}

const Expected kOuterMismatch = {1, "outer hash mismatch, file corrupted."};
const Expected kInnerMismatch = {1, "inner digest mismatch - probably wrong passphrase"};
const Expected kPasses = {0, ""};

// A changed byte in record k, caught by its outer hash; the same change with
// the outer hash made to fit, caught by the inner digest under the key.
TEST_F(FirstBadRecord, DamagedRecordEndsTheOutputAtTheRecordBeforeIt) {
  std::vector<Damage> cases;
  for (const std::size_t k : {std::size_t{0}, std::size_t{1}, kRecords.size() / 2, kRecords.size() - 1}) {
    const std::size_t at = offsetOf(k) + testing::kBlockDataAt + kRecords[k] / 2;
    Bytes outer = container.bytes;
    outer[at] ^= 0x04;
    Bytes inner = outer;
    ASSERT_TRUE(testing::repairBlockDigest(inner, offsetOf(k)));
    const std::string where = "record " + std::to_string(k) + " of " + std::to_string(kRecords.size());
    cases.push_back({where + ", outer hash", outer, before(k), kOuterMismatch, kOuterMismatch});
    cases.push_back({where + ", inner digest", inner, before(k), kInnerMismatch, kPasses});
  }
  for (const Damage& d : cases) check(d);
}

// Damage to the record framing among the records, and bytes past the last
// one: each ends where the single thread ends, with its message.
TEST_F(FirstBadRecord, BrokenFramingAmongTheRecordsEndsAtTheSameRecord) {
  const std::size_t m = kRecords.size() / 2;
  auto cut = [&](std::size_t n) {
    return Bytes(container.bytes.begin(), container.bytes.begin() + static_cast<std::ptrdiff_t>(n));
  };
  auto withLength = [&](std::uint32_t length) {
    Bytes b = container.bytes;
    testing::putU32(b, offsetOf(m) + testing::kBlockLengthAt, length);
    return b;
  };
  Bytes badMagic = container.bytes;
  badMagic[offsetOf(m) + 3] = 'X';
  Bytes appended = container.bytes;
  for (const char c : std::string("JUNKJUNKJUNKJUNK")) appended.push_back(static_cast<std::uint8_t>(c));
  // The EOF flag on a middle record: what follows it is never delivered.
  testing::ContainerPlan early;
  early.blocks = kRecords;
  early.plain = plain;
  early.eofFlags.assign(kRecords.size(), false);
  early.eofFlags[m] = true;

  const Expected noEof = {1, "ERROR: encrypted file got truncated - no EOF flag found"};
  const Expected superfluous = {0, "superfluous data attached to file - ignoring"};
  const std::vector<Damage> cases = {
      {"wrong block magic", badMagic, before(m), {1, "error: wrong block header BLOX"},
       {1, "error: wrong block header BLOX"}},
      {"block length 30025", withLength(30025), before(m), {1, "illegal block length 30025"},
       {1, "illegal block length 30025"}},
      {"block length FFFFFFFF", withLength(0xFFFFFFFFu), before(m), {1, "illegal block length -1"},
       {1, "illegal block length -1"}},
      {"cut inside a block header", cut(offsetOf(m) + 5), before(m), {1, "error: no block header"},
       {1, "error: no block header"}},
      {"cut inside a record", cut(offsetOf(m) + 500), before(m), {1, "error: file incomplete"},
       {1, "error: file incomplete"}},
      {"cut after a whole record", cut(offsetOf(m + 1)), before(m + 1), noEof, kPasses},
      {"bytes after the last record", appended, plain.size(), superfluous,
       {1, "error: wrong block header JUNKJUNK"}},
      {"EOF flag on a middle record", testing::buildContainer(early).bytes, before(m + 1), superfluous, kPasses},
  };
  for (const Damage& d : cases) check(d);
}

// The keyless test of a file holds many records in flight at once, and its
// slots are filled again round after round: a container of several times
// as many records, damaged or cut far past the first round, must end where
// the single thread ends.
TEST(ThreadCounts, KeylessTestOfManyMoreRecordsThanInFlightEndsAtTheSameRecord) {
  constexpr std::size_t kBlocks = 200;
  testing::ContainerPlan plan;
  plan.blocks.assign(kBlocks, kChunkLength);
  plan.blocks[57] = 999;
  plan.plain = testing::randomBytes(kChunkLength * (kBlocks - 1) + 999, 41);
  const testing::Container intact = testing::buildContainer(plan);
  const std::size_t late = intact.blocks.at(173).offset;
  Bytes damaged = intact.bytes;
  damaged[late + testing::kBlockDataAt + 100] ^= 0x20;
  const Bytes cut(intact.bytes.begin(), intact.bytes.begin() + static_cast<std::ptrdiff_t>(late + 500));
  const struct {
    std::string what;
    Bytes bytes;
    int exitCode;
  } cases[] = {{"intact", intact.bytes, 0}, {"record 173 damaged", damaged, 1}, {"cut in record 173", cut, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testing::writeFile(dir.file("in.vlk"), c.bytes);
    RunResult one;
    for (const std::string& threads : kThreadSettings) {
      SCOPED_TRACE("\"" + threads + "\"");
      const RunResult r = runVexlor({"-t", "in.vlk"}, testing::inDir(dir, settingsWith(threads)));
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
      if (threads == "threads:1") one = r;
      EXPECT_EQ(messages(r.out), messages(one.out));
    }
  }
}

// The keyless test on one thread hashes its records two at a time, the
// first held back until the second is read, and with workers it pairs them
// where it can.  Wherever damage or a cut falls in a pair, the run must say
// what the reading in order finds first, after exactly the records before
// it: the meter of a file's run shows how far the verdicts went (each of
// these records is a step of its own), a stream's run the same lines
// without it.
TEST(ThreadCounts, KeylessTestEndsAtTheFirstBadRecordWhereverItFallsInAPair) {
  auto containerOf = [](std::size_t records) {
    testing::ContainerPlan plan;
    plan.blocks.assign(records, kChunkLength);
    plan.plain = testing::randomBytes(records * kChunkLength, 43);
    return testing::buildContainer(plan);
  };
  const testing::Container one = containerOf(1);
  const testing::Container seven = containerOf(7);
  auto flipped = [](const testing::Container& c, std::vector<std::size_t> records) {
    Bytes b = c.bytes;
    for (const std::size_t k : records) b[c.blocks.at(k).offset + testing::kBlockDataAt + 1000] ^= 0x08;
    return b;
  };
  auto cut = [&](std::size_t record, std::size_t into) {
    const std::size_t at = seven.blocks.at(record).offset + into;
    return Bytes(seven.bytes.begin(), seven.bytes.begin() + static_cast<std::ptrdiff_t>(at));
  };
  const Expected ok = {0, "*** outer integrity checked - OK ***"};
  const Expected incomplete = {1, "error: file incomplete"};
  const struct {
    std::string what;
    Bytes bytes;
    std::size_t verified;  // records whose verdicts came before the end
    Expected end;
  } cases[] = {
      {"a single record", one.bytes, 1, ok},
      {"a single record, damaged", flipped(one, {0}), 0, kOuterMismatch},
      {"the first of a pair damaged", flipped(seven, {2}), 2, kOuterMismatch},
      {"the second of a pair damaged", flipped(seven, {3}), 3, kOuterMismatch},
      {"both of a pair damaged", flipped(seven, {2, 3}), 2, kOuterMismatch},
      {"an odd number of records", seven.bytes, 7, ok},
      {"the last and unpaired record damaged", flipped(seven, {6}), 6, kOuterMismatch},
      {"cut in the second of a pair", cut(3, 700), 3, incomplete},
      {"cut in the second of a pair's header", cut(3, 5), 3, {1, "error: no block header"}},
      {"cut in the first of a pair, the one before damaged", [&] {
         Bytes b = flipped(seven, {1});
         b.resize(seven.blocks.at(2).offset + 700);
         return b;
       }(), 1, kOuterMismatch},
  };
  static const std::regex meter("([0-9]+) k, [0-9]+ k/sec");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testing::writeFile(dir.file("in.vlk"), c.bytes);
    const std::string verified = std::to_string(c.verified * kChunkLength / 1024);
    for (const std::string& threads : kThreadSettings) {
      SCOPED_TRACE("\"" + threads + "\"");
      const testing::RunOptions o = testing::inDir(dir, settingsWith(threads));
      testing::RunOptions shell = o;
      shell.program = "/bin/sh";
      shell.env["V"] = VEXLOR_BINARY;
      const RunResult file = runVexlor({"-t", "in.vlk"}, o);
      const RunResult stream = runVexlor({"-c", "cat in.vlk | \"$V\" -t -"}, shell);
      for (const RunResult* r : {&file, &stream}) {
        EXPECT_EQ(r->signal, 0);
        EXPECT_EQ(r->exitCode, c.end.exitCode) << r->out;
        EXPECT_NE(r->out.find(c.end.message + "\n"), std::string::npos) << r->out;
      }
      const std::string before = file.out.substr(0, file.out.find(c.end.message));
      std::string last = "none";
      for (std::sregex_iterator m(before.begin(), before.end(), meter), end; m != end; ++m) last = (*m)[1];
      EXPECT_EQ(last, c.verified == 0 ? "none" : verified) << file.out;
    }
  }
}

}  // namespace
}  // namespace vexlor
