// The engine tells, the program prints: runs of the engine in this process,
// with a reporter that only collects, leave nothing on standard output or
// standard error, and the reporter hears what the program would print.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/vexlor.h"
#include "lib/memory_io.h"
#include "stream/result_code.h"
#include "support/collecting_reporter.h"
#include "support/container_layout.h"
#include "support/standard_streams.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::CollectingReporter;
using testing::writtenToStandardStreams;
using testing::TempDir;

// --- the library's calls in memory ------------------------------------------------

TEST(MemoryRuns, EncryptDecryptAndRecoverPrintNothing) {
  CollectingReporter heard;
  Options options;
  options.iterations = 100;
  options.reporter = &heard;
  // At 30004 plain bytes to a block, 70000 bytes make three blocks of 30004, 30004 and 9992 bytes,
  // so the damaged one has an intact neighbour on each side.
  const Bytes plain = testing::randomBytes(70000, 21);
  Bytes container, back, recovered, damagedOut;
  RecoveryReport intact, damagedReport;
  Status damagedResult;
  // A failed ASSERT inside the lambda leaves only the lambda: the later steps are skipped, but the
  // checks below still run on whatever was filled in.
  const std::string printed = writtenToStandardStreams([&] {
    ASSERT_TRUE(encryptMemory(plain.data(), plain.size(), "kq7 pass", options, &container).ok());
    ASSERT_TRUE(decryptMemory(container.data(), container.size(), "kq7 pass", options, &back).ok());
    BlockSource whole(container.data(), container.size());
    VectorSink wholeOut(recovered);
    ASSERT_TRUE(recover(whole, wholeOut, "kq7 pass", options, &intact).ok());
    Bytes damaged = container;
    // Skipping the first block's stored size and 200 bytes more lands inside the second block; one
    // flipped bit there is enough to lose it. The change is made to a copy, so the container stays
    // intact.
    damaged[testing::kFirstBlockAt + testing::blockSize(30004) + 200] ^= 0x40;
    BlockSource damagedIn(damaged.data(), damaged.size());
    VectorSink damagedSink(damagedOut);
    // The status is kept for a check outside the capture. Recovery that loses a block still
    // returns ok, and the loss shows only in the report.
    damagedResult = recover(damagedIn, damagedSink, "kq7 pass", options, &damagedReport);
  });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(back, plain);
  EXPECT_EQ(recovered, plain);
  EXPECT_FALSE(intact.lostAnything());
  EXPECT_TRUE(damagedResult.ok()) << damagedResult.message();
  // Must stop the test on a mismatch, since the next lines index the first entry.
  ASSERT_EQ(damagedReport.lost.size(), 1u);
  EXPECT_EQ(damagedReport.lost[0].offset, 30004);
  EXPECT_EQ(damagedReport.lost[0].length, 30004);
  // The lost block still takes up its full length in the output, which keeps later blocks at their
  // offsets. The comparisons below rely on this size, as std::equal is given no end for the second
  // range.
  ASSERT_EQ(damagedOut.size(), plain.size());
  // The second block is lost; the first and the third are in place.
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 30004, damagedOut.begin()));
  // 60008 is 2 * 30004, the start of the third block, so this compares the last 9992 bytes.
  EXPECT_TRUE(std::equal(plain.begin() + 60008, plain.end(), damagedOut.begin() + 60008));
  // In memory no pass is started for a progress line to follow.
  EXPECT_TRUE(heard.starts.empty());
}

// --- file runs ----------------------------------------------------------------------

class FileRuns : public ::testing::Test {
 protected:
  // One run as the program runs it, on an engine of its own; the result of
  // the first step that fails, else of process().
  int run(Function function, const std::string& input, const std::string& output) {
    Vexlor v;
    // The engine is new for each run but the collector belongs to the fixture, so what it heard
    // adds up until a test resets it.
    v.settings.reporter = &heard;
    v.settings.algorithm = algorithmVc4;
    v.settings.function = function;
    v.settings.keyIterations = 100;
    v.settings.verbose = verbose;
    v.secrets.key = "kq7 pass";
    // Each step returns 0 on success, and the first other value ends the run before the later
    // steps can act on a half-prepared engine.
    if (const int r = v.setInfileName(input.c_str())) return r;
    if (const int r = v.scanInfile()) return r;
    // An empty output leaves the engine's target name unset, as the outer test run does.
    if (!output.empty()) v.names.outfileName = output;
    if (const int r = v.createCipher()) return r;
    if (needsPhrase(function)) {
      if (const int r = v.setPhase1Keys(0)) return r;
    }
    return v.process();
  }

  CollectingReporter heard;
  int verbose = 0;
  TempDir dir;
};

// The three runs form a chain: the container sealed by the first is the input of the outer test
// and of the decryption.
TEST_F(FileRuns, EncryptTestAndDecryptPrintNothingAndTellTheProgramsLines) {
  const Bytes plain = testing::randomBytes(100000, 22);
  testing::writeFile(dir.file("plain"), plain);
  verbose = 1;
  std::string printed = writtenToStandardStreams([&] {
    ASSERT_EQ(run(Function::encrypt, dir.file("plain"), dir.file("sealed.vlk")), 0);
  });
  EXPECT_EQ(printed, "");
  EXPECT_NE(heard.messages.find("hashed 100 iterations in "), std::string::npos) << heard.messages;
  EXPECT_NE(heard.messages.find("\rencrypted 100000 bytes at "), std::string::npos) << heard.messages;
  EXPECT_FALSE(heard.lines.empty()) << "verbose lines are told, not printed";
  EXPECT_EQ(heard.starts, std::vector<std::string>{"encrypting "});
  // Calling back() on an empty vector is undefined, so the test must stop here if no step was
  // told.
  ASSERT_FALSE(heard.steps.empty());
  // The last step told has both numbers at the full input size, 100000.
  EXPECT_EQ(heard.steps.back(), std::make_pair(std::int64_t{100000}, std::int64_t{100000}));
  EXPECT_EQ(heard.ends, 1);

  // Without a fresh collector the starts of the earlier run would still be listed, and the exact
  // comparison below would fail.
  heard = CollectingReporter();
  // Stays 0 for the decryption too, which is why no lines are expected there.
  verbose = 0;
  printed = writtenToStandardStreams([&] { ASSERT_EQ(run(Function::testOuter, dir.file("sealed.vlk"), ""), 0); });
  EXPECT_EQ(printed, "");
  EXPECT_NE(heard.messages.find("\n*** outer integrity checked - OK ***\n"), std::string::npos) << heard.messages;
  EXPECT_EQ(heard.starts, std::vector<std::string>{"testing "});

  heard = CollectingReporter();
  printed = writtenToStandardStreams([&] {
    ASSERT_EQ(run(Function::decrypt, dir.file("sealed.vlk"), dir.file("back")), 0);
  });
  EXPECT_EQ(printed, "");
  EXPECT_NE(heard.messages.find("\rdecrypted 100000 bytes at "), std::string::npos) << heard.messages;
  EXPECT_TRUE(heard.lines.empty()) << "no diagnostic lines without verbose";
  EXPECT_EQ(testing::readFile(dir.file("back")), plain);
}

// Failures are told as the program prints them, and printed by nobody.
TEST_F(FileRuns, FailuresAreToldNotPrinted) {
  testing::writeFile(dir.file("plain"), testing::randomBytes(1000, 23));
  // The expected texts contain paths in the temporary directory, so they are put together when the
  // test runs. Writing to /dev/full fails with "no space left", which stands in for a full disk.
  const struct {
    const char* what;
    std::string input, output;
    std::string told;
  } cases[] = {
      {"a missing input", dir.file("absent"), dir.file("x.vlk"), "input file " + dir.file("absent") + " not found\n"},
      {"a full device", dir.file("plain"), "/dev/full", "\n\nWRITE ERROR - probably disk full\n"},
      {"an output in no folder", dir.file("plain"), dir.file("nodir/x.vlk"),
       "error: can't open output file " + dir.file("nodir/x.vlk") + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    heard = CollectingReporter();
    // Starts as success, so a run that reports no failure is caught below.
    int result = 0;
    const std::string printed = writtenToStandardStreams([&] { result = run(Function::encrypt, c.input, c.output); });
    EXPECT_NE(result, 0);
    EXPECT_EQ(printed, "");
    // Looks for the text anywhere in the messages, since a run may tell other things before it
    // fails.
    EXPECT_NE(heard.messages.find(c.told), std::string::npos) << heard.messages;
  }
}

}  // namespace
}  // namespace vexlor
