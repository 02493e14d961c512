// Direct writes: an output file under a temporary name that outgrows one
// gathered write is written past the system's cache, from buffers of its
// own on a thread of its own.  The file comes out the same whichever way it
// was written; a file that refuses the mode, or a direct write once the mode
// was taken, is written through the cache instead; and a failed write or
// sync fails the output as before, the target left as it was and no
// temporary file behind.
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/statfs.h>
#endif

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file/direct_writer.h"
#include "file/output_file.h"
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

constexpr std::int64_t kBuffer = static_cast<std::int64_t>(DirectWriter::kBufferBytes);
constexpr std::int64_t kAllBuffers = DirectWriter::kBuffers * kBuffer;
constexpr std::int64_t kGather = OutputFile::kGatherBytes;
constexpr std::int64_t kAlignment = static_cast<std::int64_t>(WritableFile::kDirectWriteAlignment);

// How the output's file answers the request for direct writes.
enum class Answer { taken, refused, refusedAfterTheFirstBuffer };

void answerAs(Answer answer, FaultyEnv& env) {
  env.directWriteError = answer == Answer::refused ? EINVAL : 0;
  if (answer == Answer::refusedAfterTheFirstBuffer) env.refuseDirectWritesFrom = kBuffer + 3 * kAlignment;
}

// The bytes that went directly: none below one gathered write, else all
// but the tail's unaligned rest, or as far as the file took them.
std::int64_t expectedDirect(Answer answer, std::int64_t size) {
  if (answer == Answer::refused || size < kGather) return 0;
  const std::int64_t aligned = size - size % kAlignment;
  return answer == Answer::taken ? aligned : std::min(aligned, kBuffer);
}

// Writes `bytes` in pieces of `piece` bytes; false at the first refusal.
bool writeInPieces(OutputFile& out, const Bytes& bytes, std::int64_t piece) {
  for (std::size_t at = 0; at < bytes.size(); at += static_cast<std::size_t>(piece)) {
    const std::size_t n = std::min(static_cast<std::size_t>(piece), bytes.size() - at);
    if (out.write(bytes.data() + at, static_cast<int>(n)) != 0) return false;
  }
  return true;
}

TEST(DirectWrites, TheFileIsTheSameWhicheverWayItIsWritten) {
  const struct Case {
    const char* what;
    std::int64_t size;
    std::int64_t piece;
  } cases[] = {
      {"less than one gathered write", kGather - 1, 30000},
      {"one gathered write exactly", kGather, 30000},
      {"whole buffers and an aligned tail", 3 * kBuffer + 2 * kAlignment, 30000},
      {"the buffers round three times, an odd tail", 3 * kAllBuffers + kAlignment + 1, 30011},
      {"one write longer than all the buffers", kAllBuffers + kBuffer + 5, kAllBuffers + kBuffer + 5},
  };
  const struct {
    const char* what;
    Answer answer;
  } answers[] = {
      {"direct writes taken", Answer::taken},
      {"direct writes refused (EINVAL)", Answer::refused},
      {"direct writes refused after the first buffer", Answer::refusedAfterTheFirstBuffer},
  };
  for (const Case& c : cases) {
    const Bytes bytes = testing::randomBytes(static_cast<std::size_t>(c.size), 41);
    for (const auto& a : answers) {
      SCOPED_TRACE(std::string(c.what) + ", " + a.what);
      TempDir dir;
      FaultyEnv env;
      answerAs(a.answer, env);
      std::unique_ptr<OutputFile> out = OutputFile::open(env, dir.file("out"), 0600);
      ASSERT_TRUE(out);
      ASSERT_TRUE(writeInPieces(*out, bytes, c.piece));
      ASSERT_EQ(out->finish(), 0);
      EXPECT_TRUE(testing::readFile(dir.file("out")) == bytes);
      EXPECT_EQ(env.directBytes.load(), expectedDirect(a.answer, c.size));
      EXPECT_EQ(testing::listDir(dir.path()), std::vector<std::string>{"out"});
      // Bytes written directly are on their way when written: nothing to hint.
      if (a.answer == Answer::taken) {
        EXPECT_TRUE(env.writeBacks().empty());
      }
    }
  }
}

#ifdef __linux__
// A memory file system takes the mode but gains nothing by it, its pages
// being the file: the system's own file refuses it there, and the output is
// gathered and written behind as it was.
TEST(DirectWrites, AMemoryFileSystemIsWrittenThroughItsPages) {
  struct statfs where;
  if (statfs("/dev/shm", &where) != 0 || where.f_type != TMPFS_MAGIC || access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no memory file system at /dev/shm";
  }
  const char* tmpdir = getenv("TMPDIR");
  const std::string saved = tmpdir != nullptr ? tmpdir : "";
  setenv("TMPDIR", "/dev/shm", 1);
  TempDir dir;
  if (tmpdir != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  const Bytes bytes = testing::randomBytes(static_cast<std::size_t>(kAllBuffers + 5), 44);
  FaultyEnv env;
  answerAs(Answer::taken, env);
  std::unique_ptr<OutputFile> out = OutputFile::open(env, dir.file("out"), 0600);
  ASSERT_TRUE(out);
  ASSERT_TRUE(writeInPieces(*out, bytes, 30000));
  ASSERT_EQ(out->finish(), 0);
  EXPECT_TRUE(testing::readFile(dir.file("out")) == bytes);
  EXPECT_EQ(env.directBytes.load(), 0);
}
#endif

// The output fails where the disk fills up: inside a buffer's write, at a
// buffer's end, in the tail written directly or in its unaligned rest, or
// when the final sync fails; or it is dropped unfinished.  Whatever the
// buffers on the thread held, the target keeps what it held before.
TEST(DirectWrites, AFailedOrDroppedOutputLeavesTheTargetAsItWas) {
  constexpr std::int64_t kSize = 5 * kBuffer + 2 * kAlignment + 100;
  const struct Case {
    const char* what;
    std::int64_t failWritesAfter;
    bool failSync;
    bool drop;
  } cases[] = {
      {"the first write", 0, false, false},
      {"inside the first buffer", kBuffer - 1, false, false},
      {"at the end of the second buffer", 2 * kBuffer, false, false},
      {"in the tail's aligned part", 5 * kBuffer + kAlignment, false, false},
      {"in the tail's unaligned rest", kSize - 50, false, false},
      {"the final sync", -1, true, false},
      {"dropped with buffers on their way", -1, false, true},
  };
  const Bytes bytes = testing::randomBytes(static_cast<std::size_t>(kSize), 42);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testing::writeText(dir.file("out"), "what the target held before\n");
    FaultyEnv env;
    answerAs(Answer::taken, env);
    env.failWritesAfter = c.failWritesAfter;
    env.failSync = c.failSync;
    std::unique_ptr<OutputFile> out = OutputFile::open(env, dir.file("out"), 0600, OutputFile::Replace::allowed);
    ASSERT_TRUE(out);
    const bool written = writeInPieces(*out, bytes, 30000);
    if (c.drop) {
      ASSERT_TRUE(written);
      out.reset();
    } else {
      const int finished = out->finish();
      EXPECT_FALSE(written && finished == 0);
      EXPECT_EQ(out->writeFailed(), !c.failSync);
    }
    EXPECT_EQ(testing::readText(dir.file("out")), "what the target held before\n");
    EXPECT_EQ(testing::listDir(dir.path()), std::vector<std::string>{"out"});
  }
}

// Whole runs written directly: a full disk ends them with the usual
// message and no success line, and a decryption written directly gives the
// same plain text as one written through the cache.
TEST(DirectWrites, WholeRunsWrittenDirectlyFailAndSucceedAsBefore) {
  TempDir dir;
  const Bytes plain = testing::randomBytes(static_cast<std::size_t>(kAllBuffers + kBuffer / 2 + 7), 43);
  testing::writeFile(dir.file("plain"), plain);
  FaultyEnv sealing;
  answerAs(Answer::taken, sealing);
  ASSERT_EQ(testing::runInProcess(sealing, {"-e", "-f", "-k", "pw", dir.file("plain"), dir.file("sealed.vlk")},
                                  "keyiter:100")
                .exitCode,
            0);
  EXPECT_GT(sealing.directBytes.load(), kAllBuffers);
  for (const Answer answer : {Answer::taken, Answer::refused}) {
    SCOPED_TRACE(answer == Answer::taken ? "taken" : "refused");
    FaultyEnv env;
    answerAs(answer, env);
    ASSERT_EQ(testing::runInProcess(env, {"-d", "-f", "-k", "pw", dir.file("sealed.vlk"), dir.file("back")},
                                    "keyiter:100")
                  .exitCode,
              0);
    EXPECT_TRUE(testing::readFile(dir.file("back")) == plain);
  }
  const struct Case {
    const char* what;
    bool encrypting;
    std::int64_t limit;
  } cases[] = {
      {"encryption, in the first buffer", true, 100},
      {"encryption, at a buffer's end", true, kBuffer},
      {"encryption, in the tail", true, kAllBuffers + kBuffer / 2},
      {"decryption, in the second buffer", false, kBuffer + 5},
      {"decryption, in the tail's rest", false, static_cast<std::int64_t>(plain.size()) - 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyEnv env;
    answerAs(Answer::taken, env);
    env.failWritesAfter = c.limit;
    const testing::InProcessRun r =
        c.encrypting
            ? testing::runInProcess(env, {"-e", "-f", "-k", "pw", dir.file("plain"), dir.file("out")}, "keyiter:100")
            : testing::runInProcess(env, {"-d", "-f", "-k", "pw", dir.file("sealed.vlk"), dir.file("out")},
                                    "keyiter:100");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("WRITE ERROR - probably disk full"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.encrypting ? "ENCRYPTION FAILED" : "DECRYPTION FAILED"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("bytes at"), std::string::npos) << "no success line:\n" << r.out;
    EXPECT_EQ(testing::listDir(dir.path()), (std::vector<std::string>{"back", "plain", "sealed.vlk"}));
  }
}

}  // namespace
}  // namespace vexlor
