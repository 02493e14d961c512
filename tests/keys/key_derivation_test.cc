// The iterated MD5/SHA-1 derivation: the byte mix, the results of an
// independent implementation, the two stopping modes, the lines it prints
// and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "cli/vexlor.h"
#include "keys/key_derivation.h"
#include "stream/key_setup.h"
#include "platform/env.h"
#include "support/collecting_reporter.h"
#include "support/console_engine.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

using testing::dataLines;
using testing::fromHex;
using testing::split;
using testing::toHex;

// A clock that moves on by a fixed step at every reading, so that timed
// derivations stop at a predictable count and elapsed times are exact.
class SteppingClock : public Env {
 public:
  explicit SteppingClock(std::int64_t stepMicros) : step_(stepMicros) {}
  int peekKey() override { return 0; }
  void sleepMillis(std::int32_t) override {}
  std::int64_t nowMicros() override {
    now_ += step_;
    return now_;
  }
  int runAndWait(const std::vector<std::string>&) override { return -1; }

 private:
  std::int64_t now_ = 1'700'000'000'000'000;
  std::int64_t step_;
};

std::vector<std::uint8_t> bytesOf(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// What a derivation is given beside its secret and counts: the clock, who
// hears it, and whether it tells its running count and summary.
struct Deriver {
  Env* env = Env::Default();
  testing::CollectingReporter heard;
  bool chatty = true;
};

// deriveKey with 32 bytes out; returns the result code.
int derive(Deriver& v, const std::vector<std::uint8_t>& secret, std::int32_t* iterations,
           std::int32_t maximum, std::int32_t minimumTime, std::uint8_t* out, int outLength = 32) {
  return deriveKey(secret.data(), static_cast<int>(secret.size()), out, outLength, iterations, maximum,
                   minimumTime, &v.heard, v.chatty, *v.env);
}

std::string deriveHex(Deriver& v, const std::vector<std::uint8_t>& secret, std::int32_t count) {
  std::uint8_t out[32] = {};
  std::int32_t n = count;
  EXPECT_EQ(derive(v, secret, &n, count, 0, out), 0);
  EXPECT_EQ(n, count);
  return toHex(out, 32);
}

// --- mathHash -----------------------------------------------------------------

struct ByteTerm {
  int operation;
  std::uint8_t x, y, t;
};

// A single term lands alone in out bytes 4 to 15, where no second term joins
// it; all other inputs are zero, and every operation maps (0, 0) to 0.
TEST(MathHash, SingleByteTerms) {
  const ByteTerm cases[] = {
      {0, 200, 100, 45},  {0, 128, 127, 255}, {0, 255, 1, 1},   {0, 3, 4, 7},
      {1, 0xF0, 0x3C, 0xCC},
      {2, 255, 255, 255}, {2, 16, 16, 1},     {2, 3, 5, 15},
      {3, 0xF0, 0x0F, 0xFF}, {4, 0xF0, 0x3C, 0x30},
      {5, 3, 5, 1},       {5, 5, 3, 2},       {5, 7, 7, 0},
      {6, 3, 5, 2},       {6, 5, 3, 1},       {6, 7, 7, 0},
  };
  Deriver v;
  for (const ByteTerm& c : cases) {
    for (int at : {4, 9, 15}) {
      std::uint8_t a[16] = {}, b[20] = {}, out[16];
      a[at] = c.x;
      b[at] = c.y;
      mixDigests(a, b, out, c.operation, &v.heard);
      std::uint8_t expected[16] = {};
      expected[at] = c.t;
      EXPECT_EQ(toHex(out, 16), toHex(expected, 16))
          << "operation " << c.operation << " x " << int{c.x} << " y " << int{c.y} << " at " << at;
    }
  }
}

// b has 20 bytes for 16 out bytes: b[16..19] are combined with a[0..3] and
// XORed into out[0..3] on top of the terms of b[0..3].
TEST(MathHash, OutBytesZeroToThreeGetTwoTerms) {
  Deriver v;
  std::uint8_t a[16] = {}, b[20], out[16];
  for (int i = 0; i < 20; ++i) b[i] = static_cast<std::uint8_t>(0x11 * (i % 15) + i);
  mixDigests(a, b, out, 1, &v.heard);  // XOR with a = 0: each term is b[i] itself
  for (int j = 0; j < 16; ++j) {
    const int expected = j < 4 ? b[j] ^ b[j + 16] : b[j];
    EXPECT_EQ(out[j], expected) << "out byte " << j;
  }

  // Both terms of out[0..3] use a[0..3]; with b = 0 and XOR they cancel.
  std::uint8_t a2[16], b2[20] = {};
  for (int i = 0; i < 16; ++i) a2[i] = static_cast<std::uint8_t>(0xA0 + i);
  mixDigests(a2, b2, out, 1, &v.heard);
  for (int j = 0; j < 16; ++j) EXPECT_EQ(out[j], j < 4 ? 0 : a2[j]) << "out byte " << j;

  // Operation 0: out[0] = (a[0] + b[0]) XOR (a[0] + b[16]).
  std::uint8_t b3[20] = {};
  b3[0] = 1;
  b3[16] = 2;
  mixDigests(a2, b3, out, 0, &v.heard);
  EXPECT_EQ(out[0], (0xA0 + 1) ^ (0xA0 + 2));
}

TEST(MathHash, OperationOutsideZeroToSixIsRefusedWithZeroOutput) {
  for (int operation : {-1, 7}) {
    Deriver v;
    std::uint8_t a[16], b[20], out[16];
    std::memset(a, 0x5A, sizeof a);
    std::memset(b, 0xA5, sizeof b);
    std::memset(out, 0xFF, sizeof out);
    v.heard = testing::CollectingReporter();
    EXPECT_FALSE(mixDigests(a, b, out, operation, &v.heard)) << operation;
    EXPECT_EQ(v.heard.messages,
              "mathHash: illegal operation " + std::to_string(operation) + "\n");
    for (std::uint8_t byte : out) EXPECT_EQ(byte, 0) << operation;
  }
}

// --- key material ---------------------------------------------------------------

TEST(KeyFromSecret, MatchesTheIndependentImplementation) {
  const auto rows = dataLines("interop/key_derivation.tsv");
  ASSERT_FALSE(rows.empty());
  Deriver v;
  v.chatty = false;
  for (const std::string& row : rows) {
    const auto f = split(row, '\t');
    ASSERT_EQ(f.size(), 3u) << row;
    const std::int32_t count = std::stoi(f[1]);
    EXPECT_EQ(deriveHex(v, fromHex(f[0]), count), f[2]) << row;
  }
}

TEST(KeyFromSecret, ShorterOutputIsAPrefixOfTheFullMaterial) {
  Deriver v;
  v.chatty = false;
  const auto secret = bytesOf("prefix");
  const std::string full = deriveHex(v, secret, 5);
  for (int length : {16, 20, 31}) {
    std::uint8_t out[32];
    std::fill(std::begin(out), std::end(out), 0xEE);
    std::int32_t n = 5;
    ASSERT_EQ(derive(v, secret, &n, 5, 0, out, length), 0);
    EXPECT_EQ(toHex(out, static_cast<std::size_t>(length)), full.substr(0, 2 * static_cast<std::size_t>(length)));
    for (int k = length; k < 32; ++k) EXPECT_EQ(out[k], 0xEE) << "byte " << k << " of " << length;
  }
}

// A container records the count a timed derivation ran; the reader repeats it
// untimed and must arrive at the same key.
TEST(KeyFromSecret, TimedAndUntimedWithTheReportedCountAgree) {
  SteppingClock clock(1000);  // 1 ms per reading
  Deriver v;
  v.env = &clock;
  v.chatty = false;
  const auto secret = bytesOf("correct horse battery staple");
  std::uint8_t timed[32] = {};
  std::int32_t n = 1500;
  ASSERT_EQ(derive(v, secret, &n, 500000, 50, timed), 0);
  // The clock is read at the start and then, once the minimum count is
  // reached, once a pass: 1 ms at 1500, 50 ms at 1549.
  EXPECT_EQ(n, 1549);
  EXPECT_EQ(deriveHex(v, secret, n), toHex(timed, 32));
  EXPECT_NE(deriveHex(v, secret, n - 1), toHex(timed, 32));
}

TEST(KeyFromSecret, TimedModeStopsAtTheMaximumOrAtTheMinimumCount) {
  Deriver v;
  v.chatty = false;
  const auto secret = bytesOf("abc");
  std::uint8_t out[32];
  {
    // A frozen clock never lets the minimum time pass: the maximum ends it.
    SteppingClock frozen(0);
    v.env = &frozen;
    std::int32_t n = 10;
    ASSERT_EQ(derive(v, secret, &n, 2500, 500, out), 0);
    EXPECT_EQ(n, 2500);
  }
  {
    // A clock that jumps a second per reading: the minimum count ends it.
    SteppingClock fast(1'000'000);
    v.env = &fast;
    std::int32_t n = 1500;
    ASSERT_EQ(derive(v, secret, &n, 500000, 500, out), 0);
    EXPECT_EQ(n, 1500);
  }
}

TEST(KeyFromSecret, UntimedIgnoresTheMaximum) {
  Deriver v;
  v.chatty = false;
  const auto secret = bytesOf("abc");
  std::uint8_t out[32];
  std::int32_t n = 300;
  ASSERT_EQ(derive(v, secret, &n, 10, 0, out), 0);
  EXPECT_EQ(n, 300);
  EXPECT_EQ(toHex(out, 32), deriveHex(v, secret, 300));
}

// --- what it prints ---------------------------------------------------------------

std::string printedBy(Deriver& v, std::int32_t count) {
  const auto secret = bytesOf("abc");
  std::uint8_t out[32];
  std::int32_t n = count;
  v.heard = testing::CollectingReporter();
  const int result = derive(v, secret, &n, count, 0, out);
  const std::string text = v.heard.messages;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(n, count);
  return text;
}

TEST(KeyFromSecret, UntimedPrintsProgressEveryThousandAndTheClosingLine) {
  SteppingClock clock(1000);
  Deriver v;
  v.env = &clock;
  const std::string text = printedBy(v, 3000);
  // Elapsed: the clock is read at the start and once for the closing line.
  EXPECT_EQ(text,
            "hashing... (1000) \rhashing... (2000) \rhashing... (3000) \r"
            "hashed 3000 iterations in 1 msec\n");

  EXPECT_EQ(printedBy(v, 999), "hashed 999 iterations in 1 msec\n");
  EXPECT_EQ(printedBy(v, 2), "hashed 2 iterations in 1 msec\n");
  EXPECT_EQ(printedBy(v, 1), "") << "phase 2 runs one iteration and stays silent";
}

TEST(KeyFromSecret, TimedModePrintsOnlyTheClosingLine) {
  SteppingClock clock(1'000'000);
  Deriver v;
  v.env = &clock;
  const auto secret = bytesOf("abc");
  std::uint8_t out[32];
  std::int32_t n = 2000;
  v.heard = testing::CollectingReporter();
  ASSERT_EQ(derive(v, secret, &n, 500000, 500, out), 0);
  EXPECT_EQ(v.heard.messages, "hashed 2000 iterations in 2000 msec\n");
}

// A run tells the derivation at normal output only: the run decides,
// through its key setup.  The library's calls never tell it
// (tests/lib/one_shot_test.cc).
TEST(KeyFromSecret, SilentWhenQuiet) {
  struct Case {
    const char* name;
    int quiet;
    bool told;
  } cases[] = {
      {"normal", normalOutput, true},
      {"quiet", quietOutput, false},
      {"half-quiet", halfQuietOutput, false},
  };
  for (const Case& c : cases) {
    testing::ConsoleVexlor v;
    v.settings.quiet = c.quiet;
    v.settings.function = Function::encrypt;
    v.settings.algorithm = algorithmVc4;
    v.settings.keyIterations = 2000;
    v.secrets.key = "abc";
    ASSERT_EQ(v.createCipher(), 0);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(v.setPhase1Keys(0), 0) << c.name;
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("hashed 2000 iterations in ") != std::string::npos, c.told) << c.name << printed;
    if (!c.told) {
      EXPECT_EQ(printed, "") << c.name;
    }
  }
}

// --- refusals -------------------------------------------------------------------

// A count or a maximum below 1 never reaches the derivation: the key setup
// refuses it, and leaves the key and the count as they were.
TEST(KeyFromSecret, RefusesBadCountsWithoutTouchingAnything) {
  struct Case {
    std::int32_t iterations, maximum, minimumTime;
    int result;
  } cases[] = {
      {0, 10, 0, 110},  {-5, 10, 0, 110}, {0, 10, 500, 110}, {0, 0, 0, 110},
      {10, 0, 0, 111},  {10, -1, 0, 111}, {10, 0, 500, 111},
  };
  const std::string phrase = "abc";
  for (const auto& c : cases) {
    testing::CollectingReporter heard;
    Settings settings;
    settings.reporter = &heard;
    Secrets secrets;
    std::fill(std::begin(secrets.phase1Key), std::end(secrets.phase1Key), 0xAA);
    const auto cipher = makeCipher(algorithmVc4);
    Phase1Input input;
    input.phrase = reinterpret_cast<const std::uint8_t*>(phrase.data());
    input.phraseLength = phrase.size();
    input.salted = false;
    IterationPlan plan{c.iterations, c.maximum, c.minimumTime};
    EXPECT_EQ(setupPhase1Key(settings, input, &plan, secrets, *cipher), c.result)
        << c.iterations << " / " << c.maximum;
    EXPECT_EQ(heard.messages, "cannot setup keys\n");
    EXPECT_EQ(plan.iterations, c.iterations);
    for (std::uint8_t b : secrets.phase1Key) ASSERT_EQ(b, 0xAA);
  }
}

TEST(KeyFromSecret, RefusesAnOutputLengthOutsideSixteenToThirtyTwo) {
  Deriver v;
  v.chatty = false;  // the message is told all the same
  const auto secret = bytesOf("abc");
  for (int length : {33, 15, 0}) {
    std::uint8_t out[40];
    std::fill(std::begin(out), std::end(out), 0xAA);
    std::int32_t n = 3;
    v.heard = testing::CollectingReporter();
    EXPECT_EQ(derive(v, secret, &n, 3, 0, out, length), 1);
    EXPECT_EQ(v.heard.messages,
              "kfs: illegal keysize " + std::to_string(length) + "\n");
    EXPECT_EQ(n, 3) << "the iterations ran before the size was checked";
    for (std::uint8_t b : out) ASSERT_EQ(b, 0xAA);
  }
}

}  // namespace
}  // namespace vexlor
