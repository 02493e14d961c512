// A header whose digest was recomputed can ask for any iteration count.
// More than the calibration would ever store is announced before the work
// starts, with the count, also in quiet runs, and Ctrl-C ends it at once
// with the target untouched.  Such counts are not refused: a container made
// with a large preset stays readable.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/container_builder.h"
#include "support/container_layout.h"
#include "support/outer_digests.h"
#include "support/pty_session.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::buildContainer;
using testing::ContainerPlan;
using testing::PtySession;
using testing::runVexlor;
using testing::TempDir;

constexpr std::int32_t kForged = INT32_MAX;
const std::string kAnnouncement =
    "the container asks for 2147483647 key iterations; this may take a while (Ctrl-C to stop)\n";

ContainerPlan samplePlan() {
  ContainerPlan plan;
  plan.plain = testing::randomBytes(2000, 12);
  return plan;
}

// A container of the plan whose header asks for kForged iterations.
std::vector<std::uint8_t> forgedContainer(const ContainerPlan& plan) {
  std::vector<std::uint8_t> bytes = buildContainer(plan).bytes;
  testing::putU32(bytes, testing::kIterationsAt, static_cast<std::uint32_t>(kForged));
  EXPECT_TRUE(testing::repairHeaderDigest(bytes));
  return bytes;
}

class ForgedIterations : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeFile(dir_.file("in.vlk"), forgedContainer(plan_));
    testing::writeText(dir_.file("target.bin"), "keep me");
  }

  // Waits for the announcement, which must come before any derivation
  // work, then interrupts the run.
  void expectAnnouncedAndInterrupted(PtySession& s) {
    const long long start = testing::monotonicMillis();
    ASSERT_TRUE(s.waitFor("key iterations;", 3000)) << s.output();
    ASSERT_TRUE(s.waitFor("(Ctrl-C to stop)", 3000)) << s.output();
    EXPECT_LT(testing::monotonicMillis() - start, 3000);
    EXPECT_NE(s.screen().find(kAnnouncement), std::string::npos) << s.screen();
    s.sendSignal(SIGINT);
    const long long sent = testing::monotonicMillis();
    s.wait(5000);
    EXPECT_LT(testing::monotonicMillis() - sent, 2000) << "Ctrl-C did not end the derivation";
    EXPECT_EQ(s.signalled(), SIGINT) << s.output();
    EXPECT_EQ(testing::readText(dir_.file("target.bin")), "keep me");
  }

  TempDir dir_;
  ContainerPlan plan_ = samplePlan();
};

TEST_F(ForgedIterations, AnnouncedAtOnceInEveryOutputModeAndEndedByCtrlC) {
  for (const std::string quiet : {"", "-q", "-q2"}) {
    SCOPED_TRACE("quiet option '" + quiet + "'");
    std::vector<std::string> args = {"-d", "-f"};
    if (!quiet.empty()) args.push_back(quiet);
    for (const std::string a : {"-k", plan_.passPhrase.c_str(), "in.vlk", "target.bin"}) args.push_back(a);
    PtySession s(args, dir_.path());
    expectAnnouncedAndInterrupted(s);
  }
}

// With the phrase typed at the console the keyboard is the program's when
// Ctrl-C comes; the terminal is given back as it was.
TEST_F(ForgedIterations, TypedPhraseThenCtrlCRestoresTheTerminal) {
  PtySession s({"-d", "-f", "-q", "in.vlk", "target.bin"}, dir_.path());
  ASSERT_TRUE(s.waitFor("please enter decryption key")) << s.output();
  EXPECT_FALSE(s.echoOn());
  s.type(plan_.passPhrase + "\r");
  expectAnnouncedAndInterrupted(s);
  EXPECT_TRUE(s.echoOn());
  EXPECT_FALSE(s.canonicalOff());
}

// The boundary: the calibration's maximum is not announced, one more is;
// both are derived in full and open the container.
TEST(LargeIterationCounts, AboveTheAutomaticMaximumAnnouncedAndStillReadable) {
  for (const std::int32_t count : {500000, 500001}) {
    SCOPED_TRACE(count);
    ContainerPlan plan = samplePlan();
    plan.iterations = count;
    TempDir dir;
    testing::writeFile(dir.file("in.vlk"), buildContainer(plan).bytes);
    const auto r = runVexlor({"-d", "-q", "-k", plan.passPhrase, "in.vlk", "out.bin"}, testing::inDir(dir));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(testing::readFile(dir.file("out.bin")) == plan.plain);
    const std::string line = "the container asks for " + std::to_string(count) +
                             " key iterations; this may take a while (Ctrl-C to stop)\n";
    EXPECT_EQ(r.out.find(line) != std::string::npos, count > 500000) << r.out;
  }
}

}  // namespace
}  // namespace vexlor
