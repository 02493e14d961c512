// Whole runs in this process against an Env that fails chosen operations:
// writes that fail at the end of a block or inside one, a failed sync or
// rename of the output, a failed removal, and how often a run opens its
// files.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "format/layout.h"
#include "platform/env.h"
#include "support/faulty_env.h"
#include "support/in_process.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::FaultyEnv;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Stored sizes of a container written with the default 16-byte salt.
constexpr std::int64_t kFileHeaderLength = 60;
constexpr std::int64_t kVrndLength = kVrndStoredLength;
constexpr std::int64_t kFullBlockLength = 8 + encipheredLength(kChunkLength) + kDigestFieldLength;

using Outcome = testing::InProcessRun;

Outcome run(Env& env, std::vector<std::string> args, const char* settings = "keyiter:100") {
  return testing::runInProcess(env, std::move(args), settings);
}

class EnvFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    // More than one gathered write of an output file (OutputFile::kGatherBytes).
    plain = testing::randomBytes(10 * kChunkLength + 100, 31);
    testing::writeFile(dir.file("plain"), plain);
    FaultyEnv clean;
    ASSERT_EQ(run(clean, {"-e", "-f", "-k", "pw", dir.file("plain"), dir.file("sealed.vlk")}).exitCode, 0);
  }
  TempDir dir;
  Bytes plain;
};

TEST_F(EnvFaults, FailedWriteAtABlockEndOrInsideOneFailsTheRun) {
  struct Case {
    const char* what;
    bool encrypting;
    std::int64_t limit;  // bytes the output takes before writes fail
  } cases[] = {
      {"encryption, after the file header", true, kFileHeaderLength},
      {"encryption, after the first block", true, kFileHeaderLength + kVrndLength + kFullBlockLength},
      {"encryption, inside the second block",
       true, kFileHeaderLength + kVrndLength + kFullBlockLength + 5000},
      {"decryption, at the first block's end", false, kChunkLength},
      {"decryption, inside the third block", false, 2 * kChunkLength + 17},
      // The first write of gathered blocks went through; the last, made
      // when the run finishes, fails.
      {"encryption, in the last blocks", true, 9 * kFullBlockLength},
      {"decryption, in the last blocks", false, 9 * kChunkLength + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyEnv env;
    env.failWritesAfter = c.limit;
    const Outcome r = c.encrypting
                          ? run(env, {"-e", "-f", "-k", "pw", dir.file("plain"), dir.file("out.vlk")})
                          : run(env, {"-d", "-f", "-k", "pw", dir.file("sealed.vlk"), dir.file("out")});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("WRITE ERROR - probably disk full"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.encrypting ? "ENCRYPTION FAILED" : "DECRYPTION FAILED"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("bytes at"), std::string::npos) << "no success line:\n" << r.out;
  }
}

// A digest run whose input fails or changes size deep into the file, where
// the second thread has several hand-overs of reading behind it: the same
// message and no report, whatever the thread count, and the run ends (its
// helper joined) instead of waiting for bytes that never come.
TEST_F(EnvFaults, DigestOfAnInputThatFailsOrChangesOnTheWayFailsAlike) {
  const Bytes big = testing::randomBytes(40 * kChunkLength + 3, 32);
  testing::writeFile(dir.file("big"), big);
  const std::int64_t size = static_cast<std::int64_t>(big.size());
  struct Case {
    const char* what;
    std::int64_t failReadsAfter;
    std::int64_t sizeShift;
    const char* message;
  } cases[] = {
      {"read error at the start", 0, 0, "error: can't read the input file"},
      {"read error inside the first chunk", 100, 0, "error: can't read the input file"},
      {"read error after many chunks", 17 * kChunkLength + 5, 0, "error: can't read the input file"},
      {"read error at the last byte", size - 1, 0, "error: can't read the input file"},
      {"shorter than its size", -1, 9 * kChunkLength, "error: input file incomplete, size may have changed"},
      {"one byte short", -1, 1, "error: input file incomplete, size may have changed"},
      {"longer than its size", -1, -(3 * kChunkLength + 1), "ENCRYPTION FAILED"},
  };
  for (const Case& c : cases) {
    for (const char* option : {"-c", "-cs", "-C"}) {
      std::string first;
      for (const char* settings : {"threads:1", "threads:2", ""}) {
        SCOPED_TRACE(std::string(c.what) + " " + option + " " + settings);
        FaultyEnv env;
        env.failReadsAfter = c.failReadsAfter;
        env.reportedSizeShift = c.sizeShift;
        const Outcome r = run(env, {option, dir.file("big")}, settings);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        if (first.empty()) first = r.out;
        EXPECT_EQ(r.out, first);
      }
    }
  }
}

// The keyless test of a file reads its records at their offsets, on several
// threads; a read error wherever it comes must end the run as it ends the
// reading of the same bytes from the start: no record at or after the
// failure taken for sound, the same lines, the same exit status.
std::string withoutRates(const std::string& text) {
  static const std::regex rate("[0-9]+ k/sec");
  return std::regex_replace(text, rate, "N k/sec");
}

TEST_F(EnvFaults, KeylessTestOfAnInputThatFailsOnTheWayEndsAsAStreamWould) {
  const Bytes big = testing::randomBytes(40 * kChunkLength + 3, 33);
  testing::writeFile(dir.file("big"), big);
  FaultyEnv clean;
  ASSERT_EQ(run(clean, {"-e", "-f", "-k", "pw", dir.file("big"), dir.file("big.vlk")}).exitCode, 0);
  const std::int64_t blocksAt = kFileHeaderLength + kVrndLength;
  const struct {
    const char* what;
    std::int64_t failReadsAfter;
  } cases[] = {
      {"inside the file header", 20},
      {"at the first block", blocksAt},
      {"inside a block header", blocksAt + 17 * kFullBlockLength + 3},
      {"inside a block", blocksAt + 17 * kFullBlockLength + 500},
      {"inside a block's outer hash", blocksAt + 18 * kFullBlockLength - 5},
      {"at a block's end", blocksAt + 23 * kFullBlockLength},
      {"inside the last block, of 3 bytes", blocksAt + 40 * kFullBlockLength + 10},
      {"past the end", 1LL << 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyEnv stream;
    stream.failReadsAfter = c.failReadsAfter;
    stream.inputsReadAtOffsets = false;
    const Outcome expected = run(stream, {"-t", dir.file("big.vlk")}, "threads:1");
    for (const char* settings : {"threads:1", "threads:2", "threads:3", "threads:8", ""}) {
      SCOPED_TRACE(settings);
      FaultyEnv env;
      env.failReadsAfter = c.failReadsAfter;
      const Outcome r = run(env, {"-t", dir.file("big.vlk")}, settings);
      EXPECT_EQ(r.exitCode, expected.exitCode) << r.out;
      EXPECT_EQ(withoutRates(r.out), withoutRates(expected.out));
    }
  }
}

// On one thread the keyless test holds each first record of a pair back
// until the second is read.  A read that fails in the second must not
// hide a damaged first: that verdict comes first, as it does when the
// records are read and checked one by one; an intact first is counted,
// and the failure ends the run.
TEST_F(EnvFaults, KeylessTestOfARecordHeldBackForOneWhoseReadFailsGivesItsOwnVerdictFirst) {
  const Bytes big = testing::randomBytes(8 * kChunkLength, 34);
  testing::writeFile(dir.file("big"), big);
  FaultyEnv clean;
  ASSERT_EQ(run(clean, {"-e", "-f", "-k", "pw", dir.file("big"), dir.file("big.vlk")}).exitCode, 0);
  const Bytes intact = testing::readFile(dir.file("big.vlk"));
  const std::int64_t blocksAt = kFileHeaderLength + kVrndLength;
  auto recordAt = [&](int k) { return blocksAt + k * kFullBlockLength; };
  const char* const mismatch = "outer hash mismatch, file corrupted.";
  const char* const incomplete = "error: file incomplete";
  const struct {
    const char* what;
    int damaged;  // record, or -1
    std::int64_t failReadsAfter;
    const char* message;
    const char* notSaid;
  } cases[] = {
      {"the first damaged, the second's data fails", 4, recordAt(5) + 900, mismatch, incomplete},
      {"the first damaged, the second's header fails", 4, recordAt(5) + 3, mismatch, "no block header"},
      {"the first damaged, the second's outer hash fails", 4, recordAt(6) - 4, mismatch, incomplete},
      {"the second damaged, its own data fails", 5, recordAt(5) + 900, incomplete, mismatch},
      {"both intact, the second's data fails", -1, recordAt(5) + 900, incomplete, mismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = intact;
    if (c.damaged >= 0) bytes[static_cast<std::size_t>(recordAt(c.damaged)) + 1000] ^= 0x40;
    testing::writeFile(dir.file("in.vlk"), bytes);
    for (const bool atOffsets : {false, true}) {
      for (const char* settings : {"threads:1", "threads:2", ""}) {
        SCOPED_TRACE(std::string(settings) + (atOffsets ? ", read at offsets" : ", read as a stream"));
        FaultyEnv env;
        env.failReadsAfter = c.failReadsAfter;
        env.inputsReadAtOffsets = atOffsets;
        const Outcome r = run(env, {"-t", dir.file("in.vlk")}, settings);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find(std::string(c.message) + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(c.notSaid), std::string::npos) << r.out;
      }
    }
  }
}

// A recovery that a write error cuts short may already hold zeros for lost
// blocks: it is removed, not kept as verified plain text.
TEST_F(EnvFaults, RecoveryCutShortByAWriteErrorKeepsNothing) {
  FaultyEnv env;
  env.failWritesAfter = kChunkLength + 100;  // inside the second block
  const Outcome r = run(env, {"-dr", "-k", "pw", dir.file("sealed.vlk"), dir.file("recovered")});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("WRITE ERROR"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("is kept in"), std::string::npos) << r.out;
  EXPECT_FALSE(testing::fileExists(dir.file("recovered")));
}

TEST_F(EnvFaults, EveryRunOpensItsInputOnce) {
  const struct {
    std::vector<std::string> args;
    std::string input;
  } runs[] = {
      {{"-e", "-f", "-k", "pw", dir.file("plain"), dir.file("again.vlk")}, dir.file("plain")},
      {{"-f", "-k", "pw", dir.file("plain"), dir.file("chosen.vlk")}, dir.file("plain")},
      {{"-d", "-f", "-k", "pw", dir.file("sealed.vlk"), dir.file("back")}, dir.file("sealed.vlk")},
      {{"-f", "-k", "pw", dir.file("sealed.vlk"), dir.file("back2")}, dir.file("sealed.vlk")},
      {{"-t", dir.file("sealed.vlk")}, dir.file("sealed.vlk")},
      {{"-C", dir.file("plain")}, dir.file("plain")},
  };
  for (const auto& r : runs) {
    FaultyEnv env;
    const Outcome o = run(env, r.args);
    EXPECT_EQ(o.exitCode, 0) << o.out;
    EXPECT_EQ(env.readOpens[r.input], 1) << r.args.front() << " " << r.input;
    int writes = 0;
    for (const auto& [name, count] : env.writeOpens) writes += count;
    EXPECT_LE(writes, 1) << r.args.front();
  }
  EXPECT_EQ(testing::readFile(dir.file("back")), plain);
}

// The last steps of an output: the sync of the new file and its rename over
// the target.  When either fails, the target keeps its bytes and its inode,
// the temporary file goes, and the run fails without a success line.
TEST_F(EnvFaults, FailedSyncOrRenameOfTheOutputLeavesTheTargetAsItWas) {
  struct Case {
    const char* what;
    bool failSync;
    bool failRename;
    const char* message;
  } cases[] = {
      {"sync", true, false, "error: can't write output file "},
      {"rename", false, true, "error: can't rename the output to "},
  };
  testing::writeText(dir.file("older"), "older plain text\n");
  FaultyEnv clean;
  ASSERT_EQ(run(clean, {"-e", "-k", "pw", dir.file("older"), dir.file("older.vlk")}).exitCode, 0);
  for (const Case& c : cases) {
    for (const bool encrypting : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (encrypting ? ", encrypting" : ", decrypting"));
      const std::string target = dir.file(encrypting ? "target.vlk" : "target");
      testing::writeFile(target, testing::readFile(dir.file(encrypting ? "older.vlk" : "older")));
      struct stat before;
      ASSERT_EQ(stat(target.c_str(), &before), 0);
      const auto namesBefore = testing::listDir(dir.path());

      FaultyEnv env;
      env.failSync = c.failSync;
      env.failRename = c.failRename;
      const Outcome r = encrypting ? run(env, {"-e", "-f", "-k", "pw", dir.file("plain"), target})
                                   : run(env, {"-d", "-f", "-k", "pw", dir.file("sealed.vlk"), target});
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_NE(r.out.find(std::string(c.message) + target), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(encrypting ? "ENCRYPTION FAILED" : "DECRYPTION FAILED"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("bytes at"), std::string::npos) << "no success line:\n" << r.out;
      struct stat after;
      ASSERT_EQ(stat(target.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_TRUE(testing::readFile(target) == testing::readFile(dir.file(encrypting ? "older.vlk" : "older")));
      EXPECT_EQ(testing::listDir(dir.path()), namesBefore);
    }
  }
}

// Without -f an output takes its name only if nothing holds it at that
// moment, on every file system: by a rename that never replaces; where the
// file system has none, by a hard link; where it has no hard links either,
// by a look just before the rename.  A file that someone else put at the
// name while the run worked keeps its bytes, the run fails with the message
// of an existing target, and no temporary file stays.  With -f the rename
// replaces it, as the user asked.
TEST_F(EnvFaults, WithoutForceTheOutputTakesOnlyAFreeName) {
  // Someone else's file, made the moment before the output takes its name.
  struct Latecomer : FaultyEnv {
    std::string target;  // empty: no one comes
    void arrive() {
      if (!target.empty()) testing::writeText(target, "someone else's\n");
      target.clear();
    }
    bool renameNoReplace(const std::string& from, const std::string& to) override {
      arrive();
      return FaultyEnv::renameNoReplace(from, to);
    }
    bool renameFile(const std::string& from, const std::string& to) override {
      arrive();
      return FaultyEnv::renameFile(from, to);
    }
  };
  struct Case {
    const char* what;
    int renameNoReplaceError;
    int linkError;
    bool force;
    int noReplaceRenames, links;
  } cases[] = {
      {"a rename that never replaces", 0, 0, false, 1, 0},
      {"no such rename (EINVAL): a hard link", EINVAL, 0, false, 1, 1},
      {"no such rename (ENOSYS): a hard link", ENOSYS, 0, false, 1, 1},
      {"no hard links either: a look, then a rename", EINVAL, EPERM, false, 1, 1},
      {"-f: a rename over the name", 0, 0, true, 0, 0},
  };
  for (const Case& c : cases) {
    for (const bool encrypting : {true, false}) {
      for (const bool someoneCame : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (encrypting ? ", encrypting" : ", decrypting") +
                     (someoneCame ? ", someone else's file came" : ", the name stayed free"));
        const std::string target = dir.file(encrypting ? "new.vlk" : "new");
        for (const char* name : {"new.vlk", "new", "back"}) std::remove(dir.file(name).c_str());
        Latecomer env;
        env.renameNoReplaceError = c.renameNoReplaceError;
        env.linkError = c.linkError;
        if (someoneCame) env.target = target;
        std::vector<std::string> args = {encrypting ? "-e" : "-d", "-k", "pw",
                                         dir.file(encrypting ? "plain" : "sealed.vlk"), target};
        if (c.force) args.insert(args.begin() + 1, "-f");
        const Outcome r = run(env, args);

        EXPECT_EQ(env.noReplaceRenames, c.noReplaceRenames);
        EXPECT_EQ(env.links, c.links);
        EXPECT_EQ(testing::listDir(dir.path()),
                  (std::vector<std::string>{encrypting ? "new.vlk" : "new", "plain", "sealed.vlk"}));
        if (someoneCame && !c.force) {
          EXPECT_EQ(r.exitCode, 1) << r.out;
          EXPECT_NE(r.out.find("error: " + target + " exists; -f replaces it\n"), std::string::npos) << r.out;
          EXPECT_EQ(r.out.find("bytes at"), std::string::npos) << "no success line:\n" << r.out;
          EXPECT_EQ(testing::readText(target), "someone else's\n");
          continue;
        }
        EXPECT_EQ(r.exitCode, 0) << r.out;
        if (!encrypting) {
          EXPECT_TRUE(testing::readFile(target) == plain);
          continue;
        }
        FaultyEnv clean;
        const Outcome back = run(clean, {"-d", "-k", "pw", target, dir.file("back")});
        EXPECT_EQ(back.exitCode, 0) << back.out;
        EXPECT_TRUE(testing::readFile(dir.file("back")) == plain);
      }
    }
  }
}

// Once renamed, the new file is in place; a folder that cannot be synced
// still fails the run, as the new name may not survive a crash.
TEST_F(EnvFaults, FailedSyncOfTheFolderFailsTheRun) {
  struct FolderSyncFails : FaultyEnv {
    bool syncDirectory(const std::string&) override {
      errno = EIO;
      return false;
    }
  } env;
  const Outcome r = run(env, {"-d", "-k", "pw", dir.file("sealed.vlk"), dir.file("back")});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("error: can't sync the folder of output file " + dir.file("back")), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("bytes at"), std::string::npos) << r.out;
  EXPECT_TRUE(testing::readFile(dir.file("back")) == plain);
}

// A failed unlink after the overwrite is a failure of the command, and the
// file is not counted as removed.
TEST_F(EnvFaults, FailedRemovalOfAnErasedFileEndsWithOne) {
  FaultyEnv env;
  env.failRemove = true;
  const Outcome r = run(env, {"-remove", dir.file("plain")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("failed to remove " + dir.file("plain")), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("removed 0 files with 0 bytes\n")) << r.out;
}

TEST_F(EnvFaults, FailedSyncOfAnErasedFileIsReported) {
  FaultyEnv env;
  env.failSync = true;
  const Outcome r = run(env, {"-remove", dir.file("plain")});
  EXPECT_NE(r.out.find("failed to erase " + dir.file("plain")), std::string::npos) << r.out;
  // Its bytes may not have reached the device: the file stays for another
  // try, and the run fails.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(testing::fileExists(dir.file("plain")));
  EXPECT_TRUE(r.out.ends_with("removed 0 files with 0 bytes\n")) << r.out;
}

}  // namespace
}  // namespace vexlor
