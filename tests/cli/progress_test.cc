// The progress line: its exact text, when it stays silent, and when the
// pipelines draw it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "cli/vexlor.h"
#include "support/collecting_reporter.h"
#include "support/container_layout.h"
#include "support/in_process.h"
#include "support/pty_session.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::runVexlor;
using testing::TempDir;

// A clock standing still at a fixed time.
class FixedClock : public Env {
 public:
  int peekKey() override { return 0; }
  void sleepMillis(std::int32_t) override {}
  std::int64_t nowMicros() override { return 1'700'000'000'123'456; }
  int runAndWait(const std::vector<std::string>&) override { return -1; }
};

// The engine decides whether progress is told at all; how it is drawn is
// the program's (tests/app/console_reporter_test.cc).
TEST(TellProgress, SilentWhenQuietOrHashing) {
  FixedClock clock;
  struct Case {
    const char* name;
    int quiet;
    Function function;
    bool shown;
  } cases[] = {
      {"normal", normalOutput, Function::encrypt, true},
      {"half-quiet", halfQuietOutput, Function::decrypt, true},
      {"quiet", quietOutput, Function::encrypt, false},
      {"md5", normalOutput, Function::digestMd5, false},
      {"sha1", normalOutput, Function::digestSha1, false},
      {"both digests", halfQuietOutput, Function::digestBoth, false},
      {"md5 before -T", normalOutput, Function::testInnerQuiet, false},
      {"-t", normalOutput, Function::testOuter, true},
  };
  for (const Case& c : cases) {
    Vexlor v;
    v.useEnv(&clock);
    testing::CollectingReporter reporter;
    v.settings.reporter = &reporter;
    v.settings.quiet = c.quiet;
    v.settings.function = c.function;
    EXPECT_EQ(v.showsProgress(), c.shown) << c.name;
    v.tellProgress(50, 100);
    using Steps = std::vector<std::pair<std::int64_t, std::int64_t>>;
    const Steps expected = c.shown ? Steps{{50, 100}} : Steps{};
    EXPECT_EQ(reporter.steps, expected) << c.name;
    EXPECT_EQ(reporter.messages, "") << c.name;
  }
}

// --- when the pipelines report -----------------------------------------------------

// The kilobyte counts of the progress lines with the given label, in order.
std::vector<long long> reportedKilobytes(const std::string& out, const std::string& label) {
  std::vector<long long> k;
  std::size_t at = 0;
  while ((at = out.find(label, at)) != std::string::npos) {
    const std::size_t bar = out.find("< ", at);
    if (bar == std::string::npos) break;
    k.push_back(std::stoll(out.substr(bar + 2)));
    at = bar;
  }
  return k;
}

class ProgressRun : public ::testing::Test {
 protected:
  testing::RunResult run(const std::vector<std::string>& args) {
    testing::RunOptions o;
    o.env["VEXLOR"] = "keyiter:100";
    auto r = runVexlor(args, o);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return r;
  }
  TempDir dir;
};

// 40 full blocks of 30004 bytes.  Reports come when the bytes done exceed the
// last report by the step, which starts at 8000 and grows by a quarter after
// each report while below a twentieth of the input (60008): 8000, 10000,
// 12500, 15625, 19531, 24413, 30516, 38145, 47681, 59601, then 74501 for
// good.  So after blocks 1 to 6, 8, 10, 12, 14, then every third block up to
// 38, and the final line at 100 %.
TEST_F(ProgressRun, ReportsGrowFartherApartUpToATwentiethOfTheInput) {
  const long long kBlock = 30004;
  testing::writeFile(dir.file("big"), testing::randomBytes(40 * kBlock, 3));
  std::vector<long long> expected;
  for (int block : {1, 2, 3, 4, 5, 6, 8, 10, 12, 14, 17, 20, 23, 26, 29, 32, 35, 38, 40}) {
    expected.push_back(block * kBlock / 1024);
  }

  const auto enc = run({"-e", "-k", "pw", dir.file("big"), dir.file("big.vlk")});
  EXPECT_EQ(reportedKilobytes(enc.out, "encrypting "), expected) << enc.out;
  EXPECT_NE(enc.out.find("encrypting 100% >XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX< 1172 k, "), std::string::npos);

  // Decryption counts the same bytes by the blocks' data lengths.
  const auto dec = run({"-d", "-k", "pw", dir.file("big.vlk"), dir.file("big.out")});
  EXPECT_EQ(reportedKilobytes(dec.out, "decrypting "), expected) << dec.out;
  const auto test = run({"-t", dir.file("big.vlk")});
  EXPECT_EQ(reportedKilobytes(test.out, "testing "), expected) << test.out;
}

// The last line of a run stays on screen: a newline follows it.
TEST_F(ProgressRun, SmallInputShowsOnlyTheFinishedLine) {
  testing::writeText(dir.file("small"), "12345");
  const auto r = run({"-e", "-k", "pw", dir.file("small"), dir.file("small.vlk")});
  EXPECT_NE(r.out.find("hashed 100 iterations in "), std::string::npos);
  const std::string line = "encrypting 100% >XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX< 0 k, 0 k/sec  \r\n";
  const std::size_t at = r.out.find(line);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("encrypting ", at + 1), std::string::npos) << "one progress line only";
}

TEST_F(ProgressRun, QuietHidesTheLineHalfQuietKeepsIt) {
  testing::writeFile(dir.file("mid"), testing::randomBytes(100000, 4));
  const auto quiet = run({"-e", "-q", "-k", "pw", dir.file("mid"), dir.file("q.vlk")});
  EXPECT_EQ(quiet.out.find("encrypting "), std::string::npos) << quiet.out;
  const auto half = run({"-e", "-q2", "-k", "pw", dir.file("mid"), dir.file("h.vlk")});
  // A twentieth of the input is below the first step: every block reports.
  const std::vector<long long> expected = {29, 58, 87, 97, 97};
  EXPECT_EQ(reportedKilobytes(half.out, "encrypting "), expected) << half.out;
}

// --- the rate of a whole run ------------------------------------------------------

// A clock that stands still but for one step, taken when the output file is
// created: after the run has taken its start and before any block, so the
// step is all the time the run takes.
class SteppedClock : public EnvWrapper {
 public:
  explicit SteppedClock(long long runMs) : EnvWrapper(Env::Default()), runMs_(runMs) {}
  std::int64_t nowMicros() override { return now_; }
  std::unique_ptr<WritableFile> createExclusive(const std::string& path, unsigned mode) override {
    now_ += runMs_ * 1000;
    return EnvWrapper::createExclusive(path, mode);
  }

 private:
  long long runMs_;
  std::int64_t now_ = 1'700'000'000'000'000;
};

// 100000 bytes are 97 k: the last progress line and the summary both give
// their rate over the milliseconds the run took.
TEST(RunRate, LastLineAndSummaryFromTheMilliseconds) {
  TempDir dir;
  testing::writeFile(dir.file("plain"), testing::randomBytes(100000, 8));
  {
    SteppedClock clock(0);
    ASSERT_EQ(testing::runInProcess(clock, {"-e", "-k", "pw", dir.file("plain"), dir.file("sealed.vlk")},
                                    "keyiter:100")
                  .exitCode,
              0);
  }
  struct Case {
    const char* what;
    long long runMs;
    const char* rate;
  } cases[] = {
      {"a run of 10 ms", 10, "9700"},
      {"a run of 3 s", 3000, "32"},
      {"a run of 3.9 s", 3900, "24"},
      {"a run under a millisecond", 0, "97000"},
  };
  for (const Case& c : cases) {
    for (const bool encrypting : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (encrypting ? ", encrypting" : ", decrypting"));
      SteppedClock clock(c.runMs);
      const std::vector<std::string> args =
          encrypting ? std::vector<std::string>{"-e", "-f", "-k", "pw", dir.file("plain"), dir.file("out.vlk")}
                     : std::vector<std::string>{"-d", "-f", "-k", "pw", dir.file("sealed.vlk"), dir.file("out")};
      const testing::InProcessRun r = testing::runInProcess(clock, args, "keyiter:100");
      ASSERT_EQ(r.exitCode, 0) << r.out;
      const std::string rate = std::string(c.rate) + " k/sec";
      EXPECT_NE(r.out.find("100% >XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX< 97 k, " + rate + "  \r\n"), std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find((encrypting ? "\rencrypted" : "\rdecrypted") + std::string(" 100000 bytes at ") +
                           rate + "\n"),
                std::string::npos)
          << r.out;
    }
  }
}

// --- an error on a terminal ----------------------------------------------------

// A container of four blocks, damaged or cut in its third: the error comes
// after two progress lines, while the second stands on the screen.  The
// error's line shows its text alone, with nothing of the progress line
// behind it.
TEST(ProgressOnATerminal, AnErrorClearsTheLineItFollows) {
  TempDir dir;
  testing::writeFile(dir.file("plain"), testing::randomBytes(4 * 30004, 9));
  ASSERT_EQ(runVexlor({"-e", "-k", "pw", dir.file("plain"), dir.file("sealed.vlk")}).exitCode, 0);
  const std::vector<std::uint8_t> sealed = testing::readFile(dir.file("sealed.vlk"));
  const std::size_t third = testing::kFirstBlockAt + 2 * testing::blockSize(30004);
  std::vector<std::uint8_t> damaged = sealed;
  damaged[third + 100] ^= 0x01;
  testing::writeFile(dir.file("damaged.vlk"), damaged);
  testing::writeFile(dir.file("cut.vlk"),
                     std::vector<std::uint8_t>(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(third)));
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-d", "-k", "pw", "damaged.vlk", "out"}, "outer hash mismatch, file corrupted."},
      {{"-t", "damaged.vlk"}, "outer hash mismatch, file corrupted."},
      {{"-T", "-k", "pw", "cut.vlk"}, "ERROR: encrypted file got truncated - no EOF flag found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    testing::PtySession s(c.args, dir.path(), {{"VEXLOR", "keyiter:100"}});
    EXPECT_EQ(s.wait(), 1) << s.output();
    ASSERT_NE(s.output().find("< 58 k, "), std::string::npos) << "two blocks reported:\n" << s.output();
    const std::vector<std::string> shown = s.shownLines();
    EXPECT_NE(std::find(shown.begin(), shown.end(), c.message), shown.end()) << s.output();
  }
}

// In a file the lines stay as they were written: no blanks are added.
TEST(ProgressOnATerminal, NotInAFile) {
  TempDir dir;
  testing::writeFile(dir.file("plain"), testing::randomBytes(4 * 30004, 9));
  ASSERT_EQ(runVexlor({"-e", "-k", "pw", dir.file("plain"), dir.file("sealed.vlk")}).exitCode, 0);
  std::vector<std::uint8_t> damaged = testing::readFile(dir.file("sealed.vlk"));
  damaged[testing::kFirstBlockAt + 2 * testing::blockSize(30004) + 100] ^= 0x01;
  testing::writeFile(dir.file("damaged.vlk"), damaged);
  const testing::RunResult r = runVexlor({"-t", dir.file("damaged.vlk")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find(" k/sec  \router hash mismatch, file corrupted.\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vexlor
