// Writing behind: an output that will be synced hands each finished stretch
// to the device while the run goes on, and waits for the one two back.
// The hints are hints only: a file that refuses them ends as it would have,
// and the final sync alone decides whether the run succeeded.
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
using Hint = FaultyEnv::WriteBack;

constexpr std::int64_t kStretch = OutputFile::kWriteBackStretch;

Hint start(std::int64_t stretch) { return {false, stretch * kStretch, kStretch}; }
Hint await(std::int64_t stretch) { return {true, stretch * kStretch, kStretch}; }

std::string describe(const std::vector<Hint>& hints) {
  std::string text;
  for (const Hint& h : hints) {
    text += (h.await ? " await " : " start ") + std::to_string(h.offset) + "+" + std::to_string(h.length);
  }
  return text.empty() ? " none" : text;
}

int writeBytes(OutputFile& out, const Bytes& bytes, std::size_t from, std::size_t length) {
  return out.write(bytes.data() + from, static_cast<int>(length));
}

// The hints follow the bytes as they are written: none for a stretch that
// is not whole, every whole one started in order, each start after the
// second awaiting the stretch two back, a write that finishes several
// stretches handing each of them on; the tail is the final sync's.  The
// hints run on a thread of the output's own, so they are looked at once
// finish() has ended it.
TEST(WriteBehind, EveryWholeStretchIsStartedAndTheOneTwoBackAwaited) {
  const struct Case {
    const char* what;
    std::vector<std::int64_t> writes;
    std::vector<Hint> hints;
  } cases[] = {
      {"short of a stretch", {kStretch - 1}, {}},
      {"one stretch in two writes", {kStretch - 1, 1}, {start(0)}},
      {"two stretches and a byte", {kStretch, kStretch, 1}, {start(0), start(1)}},
      {"three stretches in odd pieces",
       {kStretch - 3, 3, kStretch - 1, 1, kStretch},
       {start(0), start(1), start(2), await(0)}},
      {"five stretches, the last four in one write",
       {kStretch - 3, 3, 4 * kStretch + 5},
       {start(0), start(1), start(2), await(0), start(3), await(1), start(4), await(2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::int64_t total = 0;
    for (const std::int64_t w : c.writes) total += w;
    const Bytes bytes = testing::randomBytes(static_cast<std::size_t>(total), 27);
    TempDir dir;
    FaultyEnv env;
    std::unique_ptr<OutputFile> out = OutputFile::open(env, dir.file("out"), 0600);
    ASSERT_TRUE(out);
    std::size_t at = 0;
    for (const std::int64_t w : c.writes) {
      ASSERT_EQ(writeBytes(*out, bytes, at, static_cast<std::size_t>(w)), 0);
      at += static_cast<std::size_t>(w);
    }
    ASSERT_EQ(out->finish(), 0);
    EXPECT_EQ(env.writeBacks(), c.hints) << describe(env.writeBacks());
    EXPECT_TRUE(testing::readFile(dir.file("out")) == bytes);
  }
}

// Hints refused as a memory file system or an old kernel refuses them, or
// failing outright, leave the output as it would have been; a failed final
// sync fails it whatever the hints did.
TEST(WriteBehind, RefusedHintsChangeNothingAndTheFinalSyncDecides) {
  const struct Case {
    const char* what;
    int writeBackError;
    bool failSync;
  } cases[] = {
      {"hints taken", 0, false},
      {"hints unsupported (EINVAL)", EINVAL, false},
      {"hints unsupported (ENOSYS)", ENOSYS, false},
      {"hints failing (EIO)", EIO, false},
      {"hints taken, sync failing", 0, true},
      {"hints unsupported, sync failing", EINVAL, true},
  };
  const Bytes bytes = testing::randomBytes(static_cast<std::size_t>(2 * kStretch + 11), 28);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testing::writeText(dir.file("out"), "what the target held before\n");
    FaultyEnv env;
    env.writeBackError = c.writeBackError;
    env.failSync = c.failSync;
    std::unique_ptr<OutputFile> out = OutputFile::open(env, dir.file("out"), 0600, OutputFile::Replace::allowed);
    ASSERT_TRUE(out);
    for (std::size_t at = 0; at < bytes.size(); at += 1 << 20) {
      ASSERT_EQ(writeBytes(*out, bytes, at, std::min<std::size_t>(1 << 20, bytes.size() - at)), 0);
    }
    if (c.failSync) {
      EXPECT_NE(out->finish(), 0);
      EXPECT_EQ(testing::readText(dir.file("out")), "what the target held before\n");
    } else {
      EXPECT_EQ(out->finish(), 0);
      EXPECT_TRUE(testing::readFile(dir.file("out")) == bytes);
    }
    EXPECT_FALSE(env.writeBacks().empty()) << "the hints were asked for";
    EXPECT_EQ(testing::listDir(dir.path()), std::vector<std::string>{"out"});
  }
}

// A device is written in place and never synced: nothing to hurry there.
TEST(WriteBehind, OutputsWrittenInPlaceAreNotHinted) {
  FaultyEnv env;
  std::unique_ptr<OutputFile> out = OutputFile::open(env, "/dev/null", 0600);
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->inPlace());
  const Bytes bytes(static_cast<std::size_t>(kStretch), 0x5a);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(writeBytes(*out, bytes, 0, bytes.size()), 0);
  EXPECT_EQ(out->finish(), 0);
  EXPECT_EQ(env.writeBacks(), std::vector<Hint>{}) << describe(env.writeBacks());
}

// Every way of writing a file of records writes it behind, refused hints or
// not: the stretches are handed on in order from the file's start, and the
// file is whole.
TEST(WriteBehind, WholeRunsWriteTheirOutputFilesBehind) {
  TempDir dir;
  const Bytes plain = testing::randomBytes(static_cast<std::size_t>(3 * kStretch + 1000), 29);
  testing::writeFile(dir.file("plain"), plain);
  FaultyEnv sealing;
  ASSERT_EQ(testing::runInProcess(sealing, {"-e", "-f", "-k", "pw", dir.file("plain"), dir.file("sealed.vlk")},
                                  "keyiter:100")
                .exitCode,
            0);
  const struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {"-e", {"-e", "-f", "-k", "pw", dir.file("plain"), dir.file("again.vlk")}, dir.file("again.vlk")},
      {"-d", {"-d", "-f", "-k", "pw", dir.file("sealed.vlk"), dir.file("back")}, dir.file("back")},
      {"-d -m", {"-d", "-m", "-o", dir.file("many"), "-f", "-k", "pw", dir.file("sealed.vlk")},
       dir.file("many") + dir.file("sealed")},
  };
  for (const Case& c : cases) {
    for (const int writeBackError : {0, EINVAL}) {
      SCOPED_TRACE(std::string(c.what) + (writeBackError == 0 ? "" : ", hints refused"));
      FaultyEnv env;
      env.writeBackError = writeBackError;
      const testing::InProcessRun r = testing::runInProcess(env, c.args, "keyiter:100");
      ASSERT_EQ(r.exitCode, 0) << r.out;
      const Bytes output = testing::readFile(c.output);
      const auto stretches = static_cast<std::int64_t>(output.size()) / kStretch;
      ASSERT_GE(stretches, 3);
      std::vector<Hint> expected{start(0)};
      if (writeBackError == 0) {
        for (std::int64_t s = 1; s < stretches; ++s) {
          expected.push_back(start(s));
          if (s >= 2) expected.push_back(await(s - 2));
        }
      }
      EXPECT_EQ(env.writeBacks(), expected) << describe(env.writeBacks());
      if (c.args.front() == "-d") {
        EXPECT_TRUE(output == plain);
      }
    }
  }
  FaultyEnv opening;
  ASSERT_EQ(testing::runInProcess(opening, {"-d", "-f", "-k", "pw", dir.file("again.vlk"), dir.file("again")},
                                  "keyiter:100")
                .exitCode,
            0);
  EXPECT_TRUE(testing::readFile(dir.file("again")) == plain);
}

#ifdef __linux__
// The built program asks Linux itself, all before the final sync: where the
// folder's file system takes direct writes, the temporary file is switched
// to them (O_DIRECT) and back before the tail's last bytes; where it does
// not, the hints reach the system as ranged write-backs over the file, the
// start alone and the full wait.  Skipped without a working strace.
TEST(WriteBehind, TheProgramAsksTheSystemBeforeItsFinalSync) {
  std::string strace;
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (access(path, X_OK) == 0) strace = path;
  }
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  testing::writeFile(dir.file("plain"), testing::randomBytes(static_cast<std::size_t>(3 * kStretch), 30));
  testing::RunOptions o;
  o.program = strace;
  o.env["ASAN_OPTIONS"] = "detect_leaks=0";  // the leak check cannot run under a tracer
  o.env["VEXLOR"] = "keyiter:100";
  const std::string trace = dir.file("trace");
  const testing::RunResult r = testing::runVexlor(
      {"-f", "-o", trace, "-e", "trace=sync_file_range,fsync,fcntl", VEXLOR_BINARY, "-e", "-k", "pw",
       dir.file("plain"), dir.file("out.vlk")},
      o);
  if (r.exitCode != 0 && r.out.find("bytes at") == std::string::npos) {
    GTEST_SKIP() << "strace cannot trace here:\n" << r.out << r.err;
  }
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string stretch = std::to_string(kStretch);
  // The hints come from a thread of their own, so a call's line may end
  // "<unfinished ...>" and its result follow on another.
  const std::string started = ", 0, " + stretch + ", SYNC_FILE_RANGE_WRITE";
  const std::string awaited =
      ", 0, " + stretch + ", SYNC_FILE_RANGE_WAIT_BEFORE|SYNC_FILE_RANGE_WRITE|SYNC_FILE_RANGE_WAIT_AFTER";
  long start = -1, wait = -1, sync = -1, direct = -1, cached = -1;
  const std::vector<std::string> calls = testing::lines(testing::readText(trace));
  std::string all;
  for (long i = 0; i < static_cast<long>(calls.size()); ++i) {
    const std::string& call = calls[static_cast<std::size_t>(i)];
    all += call + "\n";
    if (call.find(started) != std::string::npos && start < 0) start = i;
    if (call.find(awaited) != std::string::npos && wait < 0) wait = i;
    if (call.find("fsync(") != std::string::npos && sync < 0) sync = i;
    if (call.find("F_SETFL") != std::string::npos && call.find(") = 0") != std::string::npos) {
      if (call.find("O_DIRECT") != std::string::npos) {
        if (direct < 0) direct = i;
      } else if (direct >= 0 && cached < 0) {
        cached = i;
      }
    }
  }
  if (direct >= 0) {
    EXPECT_GT(cached, direct) << all;
    EXPECT_GT(sync, cached) << all;
    EXPECT_LT(start, 0) << "no hints beside direct writes:\n" << all;
  } else {
    EXPECT_GE(start, 0) << all;
    EXPECT_GT(wait, start) << all;
    EXPECT_GT(sync, wait) << all;
  }
}
#endif

}  // namespace
}  // namespace vexlor
