// Damaged containers through decryption (-d), the inner test (-T) and the
// keyless outer test (-t): what each function notices, with which message,
// and that no damage gets through as a success.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/container_builder.h"
#include "support/container_layout.h"
#include "support/outer_digests.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::buildContainer;
using testing::Container;
using testing::ContainerPlan;
using testing::readFile;
using testing::RunOptions;
using testing::inDir;
using testing::kBlockLengthAt;
using testing::RunResult;
using testing::runVexlor;
using testing::TempDir;

using Bytes = std::vector<std::uint8_t>;

const char* const kPhrase = "pass phrase";  // the builder's default
const std::string kBanner = "\n# # # # #  DECRYPTION FAILED  # # # # #\n";

// Three blocks of 1000 bytes, so that blocks can be moved and cut.
ContainerPlan threeBlocks() {
  ContainerPlan plan;
  plan.plain = testing::randomBytes(3000, 11);
  plan.blocks = {1000, 1000, 1000};
  return plan;
}

struct Outcome {
  int exitCode = 0;
  std::string message;  // a line the run prints; empty: none in particular
  bool banner = false;  // ends with the failure banner
};

Outcome passes(const std::string& message = "") { return {0, message, false}; }
// Fails while processing, which the run's failure banner reports.
Outcome fails(const std::string& message) { return {1, message, true}; }
// Fails before processing starts.
Outcome refused(const std::string& message) { return {1, message, false}; }

void expectOutcome(const RunResult& r, const Outcome& o) {
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, o.exitCode) << r.out;
  if (!o.message.empty()) {
    EXPECT_NE(r.out.find(o.message + "\n"), std::string::npos) << r.out;
  }
  const bool banner = r.out.size() >= kBanner.size() &&
                      r.out.compare(r.out.size() - kBanner.size(), kBanner.size(), kBanner) == 0;
  EXPECT_EQ(banner, o.banner) << r.out;
  EXPECT_EQ(r.out.find("ENCRYPTION FAILED"), std::string::npos) << r.out;
}

struct Damage {
  std::string what;
  Bytes bytes;
  Outcome decrypt;  // -d and -T
  Outcome outer;    // -t
};

void runDamage(const Damage& c, const Bytes& plain) {
  SCOPED_TRACE(c.what);
  TempDir dir;
  testing::writeFile(dir.file("in.vlk"), c.bytes);
  {
    SCOPED_TRACE("-d");
    const RunResult r = runVexlor({"-d", "-k", kPhrase, "in.vlk", "out.bin"}, inDir(dir));
    expectOutcome(r, c.decrypt);
    if (c.decrypt.exitCode == 0) {
      EXPECT_TRUE(readFile(dir.file("out.bin")) == plain);
    }
  }
  {
    SCOPED_TRACE("-T");
    expectOutcome(runVexlor({"-T", "-k", kPhrase, "in.vlk"}, inDir(dir)), c.decrypt);
  }
  {
    SCOPED_TRACE("-t");
    expectOutcome(runVexlor({"-t", "in.vlk"}, inDir(dir)), c.outer);
  }
}

TEST(DecryptErrors, DamageIsFoundByTheFunctionsThatCanSeeIt) {
  const ContainerPlan plan = threeBlocks();
  const Container base = buildContainer(plan);
  const Bytes& good = base.bytes;
  const std::size_t vrnd = base.vrndOffset;
  const std::size_t b0 = base.blocks[0].offset;
  const std::size_t b1 = base.blocks[1].offset;
  const std::size_t b2 = base.blocks[2].offset;
  const std::size_t blockSize = base.blocks[0].size;

  auto cut = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)); };
  auto appended = [&](const std::string& tail) {
    Bytes b = good;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  auto flipped = [&](std::size_t at) {
    Bytes b = good;
    b[at] ^= 0x20;
    return b;
  };
  auto u32 = [&](std::size_t at, std::uint32_t v) {
    Bytes b = good;
    testing::putU32(b, at, v);
    return b;
  };
  Bytes swapped = good;
  std::copy(good.begin() + b1, good.begin() + b1 + blockSize, swapped.begin() + b0);
  std::copy(good.begin() + b0, good.begin() + b0 + blockSize, swapped.begin() + b1);
  Bytes badBlockMagic = good;
  badBlockMagic[b1 + 3] = 'X';
  Bytes badVrndMagic = good;
  badVrndMagic[vrnd + 3] = 'X';
  Bytes vrndInner = flipped(vrnd + 50);
  EXPECT_TRUE(testing::repairVrndDigest(vrndInner, vrnd));
  Bytes blockInner = flipped(b1 + 100);
  EXPECT_TRUE(testing::repairBlockDigest(blockInner, b1));
  Bytes lengthCovered = u32(b1 + kBlockLengthAt, 999);  // same enciphered length as 1000
  EXPECT_TRUE(testing::repairBlockDigest(lengthCovered, b1));
  ContainerPlan noEofSpec = plan;
  noEofSpec.eofFlags = {false, false, false};
  Bytes noIterations = u32(testing::kIterationsAt, 0);
  EXPECT_TRUE(testing::repairHeaderDigest(noIterations));
  Bytes negativeIterations = u32(testing::kIterationsAt, 0x80000000u);
  EXPECT_TRUE(testing::repairHeaderDigest(negativeIterations));

  const std::string noEof = "ERROR: encrypted file got truncated - no EOF flag found";
  const std::string incomplete = "error: file incomplete";
  const std::string innerMismatch = "inner digest mismatch - probably wrong passphrase";
  const std::string superfluous = "superfluous data attached to file - ignoring";
  const std::vector<Damage> cases = {
      {"cut right after the header", cut(vrnd), fails("error: no VRND header found"),
       fails("error: no VRND header found")},
      {"cut inside the VRND magic", cut(vrnd + 5), fails("error: no VRND header found"),
       fails("error: no VRND header found")},
      {"cut inside the VRND record", cut(vrnd + 100), fails("error while reading VRND header"),
       fails("error while reading VRND header")},
      {"cut right after the VRND record", cut(b0), fails(noEof), passes()},
      {"cut after a complete block", cut(b2), fails(noEof), passes()},
      {"cut inside a block header", cut(b1 + 5), fails("error: no block header"),
       fails("error: no block header")},
      {"cut inside a block", cut(b1 + 500), fails(incomplete), fails(incomplete)},
      {"cut inside the last outer hash", cut(good.size() - 1), fails(incomplete), fails(incomplete)},
      {"5 bytes appended", appended("12345"), passes(superfluous), fails("error: no block header")},
      // The outer test reads them as a block header, shown up to 8 bytes.
      {"text appended", appended("JUNKJUNKJUNKJUNK"), passes(superfluous),
       fails("error: wrong block header JUNKJUNK")},
      {"two blocks swapped", swapped, fails(innerMismatch), passes()},
      {"block length 30025", u32(b1 + kBlockLengthAt, 30025), fails("illegal block length 30025"),
       fails("illegal block length 30025")},
      {"block length FFFFFFFF", u32(b1 + kBlockLengthAt, 0xFFFFFFFFu), fails("illegal block length -1"),
       fails("illegal block length -1")},
      {"block length 80000000", u32(b0 + kBlockLengthAt, 0x80000000u), fails("illegal block length -2147483648"),
       fails("illegal block length -2147483648")},
      {"wrong block magic", badBlockMagic, fails("error: wrong block header BLOX"),
       fails("error: wrong block header BLOX")},
      {"wrong VRND magic", badVrndMagic, fails("error: no VRND header found"),
       fails("error: no VRND header found")},
      {"VRND length 153", u32(vrnd + testing::kVrndLengthAt, 153), fails("unexpected VRND header size 153"),
       fails("unexpected VRND header size 153")},
      {"VRND length 0", u32(vrnd + testing::kVrndLengthAt, 0), fails("unexpected VRND header size 0"),
       fails("unexpected VRND header size 0")},
      {"VRND byte changed", flipped(vrnd + 50), fails("outer VRND hash mismatch, file corrupted."),
       fails("outer VRND hash mismatch, file corrupted.")},
      {"VRND byte changed, outer hash made to fit", vrndInner,
       fails("inner VRND hash mismatch, probably wrong key."), passes()},
      {"block byte changed", flipped(b1 + 100), fails("outer hash mismatch, file corrupted."),
       fails("outer hash mismatch, file corrupted.")},
      {"block outer hash changed", flipped(b2 - 1), fails("outer hash mismatch, file corrupted."),
       fails("outer hash mismatch, file corrupted.")},
      {"block byte changed, outer hash made to fit", blockInner, fails(innerMismatch), passes()},
      {"block length changed, outer hash made to fit", lengthCovered, fails(innerMismatch), passes()},
      {"no block carries the EOF flag", buildContainer(noEofSpec).bytes, fails(noEof), passes()},
      // The outer test derives no key and so never minds the count.
      {"key iterations 0", noIterations, refused("cannot setup keys"), passes()},
      {"key iterations 80000000", negativeIterations, refused("cannot setup keys"), passes()},
  };
  for (const Damage& c : cases) runDamage(c, plan.plain);
}

TEST(DecryptErrors, WrongPassPhraseIsFoundBeforeTheTargetIsTouched) {
  const ContainerPlan plan = threeBlocks();
  TempDir dir;
  testing::writeFile(dir.file("in.vlk"), buildContainer(plan).bytes);
  const std::string wrongKey = "inner VRND hash mismatch, probably wrong key.";

  RunResult r = runVexlor({"-d", "-k", "wrong phrase", "in.vlk", "out.bin"}, inDir(dir));
  expectOutcome(r, fails(wrongKey));
  EXPECT_FALSE(testing::fileExists(dir.file("out.bin")));

  // -f allows replacing the target, but only with a proven key.
  testing::writeText(dir.file("out.bin"), "precious");
  r = runVexlor({"-d", "-f", "-k", "wrong phrase", "in.vlk", "out.bin"}, inDir(dir));
  expectOutcome(r, fails(wrongKey));
  EXPECT_EQ(testing::readText(dir.file("out.bin")), "precious");

  expectOutcome(runVexlor({"-T", "-k", "wrong phrase", "in.vlk"}, inDir(dir)), fails(wrongKey));
  // A phrase that differs in its last character only.
  expectOutcome(runVexlor({"-T", "-k", "pass phrasE", "in.vlk"}, inDir(dir)), fails(wrongKey));
}

TEST(DecryptErrors, DataLengthsUpToTheReadersLimitAreAccepted) {
  // The writer never stores more than 30004 bytes in a block, nor an empty
  // one; readers take 0 to 30024.
  const std::vector<std::vector<std::size_t>> splits = {{30024}, {0, 10}, {10, 0}, {30024, 30024, 7}};
  for (const auto& blocks : splits) {
    SCOPED_TRACE(::testing::PrintToString(blocks));
    ContainerPlan plan;
    plan.blocks = blocks;
    std::size_t total = 0;
    for (std::size_t n : blocks) total += n;
    plan.plain = testing::randomBytes(total, 5);
    runDamage({"accepted", buildContainer(plan).bytes, passes(), passes()}, plan.plain);
  }
}

// Outside input must never crash the program nor pass as intact.  Every cut
// of a one-block container goes through the file reads of the binary, whose
// short reads differ from those of the library's calls in memory that the
// tamper sweep drives; changed bytes are the same check either way and stay
// with it.
TEST(DecryptErrors, EveryCutOfASmallContainerFails) {
  ContainerPlan plan;
  plan.plain = {0x42};
  const Container c = buildContainer(plan);
  ASSERT_EQ(c.bytes.size(), 292u);
  const std::size_t afterVrnd = c.blocks[0].offset;
  TempDir dir;
  const std::string path = dir.file("in.vlk");
  for (std::size_t n = 0; n < c.bytes.size(); ++n) {
    testing::writeFile(path, Bytes(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(n)));
    const RunResult t = runVexlor({"-t", path});
    EXPECT_EQ(t.signal, 0) << "cut at " << n;
    // Cut behind the VRND record, the keyless test cannot tell.
    EXPECT_EQ(t.exitCode, n == afterVrnd ? 0 : 1) << "cut at " << n << ": " << t.out;
    const RunResult d = runVexlor({"-d", "-f", "-k", kPhrase, path, dir.file("out.bin")}, inDir(dir));
    EXPECT_EQ(d.signal, 0) << "cut at " << n;
    EXPECT_EQ(d.exitCode, 1) << "cut at " << n << ": " << d.out;
  }
}

}  // namespace
}  // namespace vexlor
