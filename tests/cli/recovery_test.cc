// Recovery (-dr) of damaged containers, run as a user runs it: containers
// built from the layout, damaged, and recovered by the built binary.  Every
// case states the exact lost ranges of the output; the output must equal the
// plain text everywhere else, with zeros in the ranges (a range of unknown
// length ends the output).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/container_builder.h"
#include "support/damaged_container.h"
#include "support/container_layout.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/test_data.h"
#include "support/thread_counts.h"

namespace vexlor {
namespace {

using testing::buildContainer;
using testing::Container;
using testing::ContainerPlan;
using testing::inDir;
using testing::putU16;
using testing::putU32;
using testing::readFile;
using testing::RunResult;
using testing::runVexlor;
using testing::TempDir;

using Bytes = std::vector<std::uint8_t>;

const char* const kPhrase = "pass phrase";  // the builder's default
constexpr std::int64_t F = 30004;           // a full block's plain text
constexpr std::int64_t kLastLength = 1234;

struct Lost {
  std::int64_t offset;
  std::int64_t length;     // -1: to the end, length unknown
  bool uncertain = false;  // the last block of a hole at the end, its filler unknown
};

// Five blocks: four full ones and a short last one.
ContainerPlan fiveBlocks() {
  ContainerPlan plan;
  plan.plain = testing::randomBytes(static_cast<std::size_t>(4 * F + kLastLength), 14);
  return plan;
}

std::string lostLine(const Lost& l) {
  if (l.length < 0) return "lost: output offset " + std::to_string(l.offset) + " to the end, length unknown";
  return "lost: output offset " + std::to_string(l.offset) + ", " + std::to_string(l.length) + " bytes" +
         (l.uncertain ? " (length uncertain)" : "");
}

std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : testing::lines(text)) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

Bytes expectedOutput(const Bytes& plain, const std::vector<Lost>& lost) {
  Bytes out = plain;
  for (const Lost& l : lost) {
    if (l.length < 0) {
      out.erase(out.begin() + l.offset, out.end());
    } else {
      out.resize(std::max(out.size(), static_cast<std::size_t>(l.offset + l.length)));
      std::fill(out.begin() + l.offset, out.begin() + l.offset + l.length, 0);
    }
  }
  return out;
}

struct Case {
  const char* what;
  Bytes container;
  std::vector<Lost> lost;
  std::vector<std::string> skipped = {};  // "skipped: ..." and "ignored after ..." lines
  const Bytes* plain = nullptr;           // null: the five blocks' plain text
};

RunResult recover(const TempDir& dir, const Bytes& container) {
  testing::writeFile(dir.file("in.vlk"), container);
  return runVexlor({"-dr", "-k", kPhrase, "in.vlk", "out.bin"}, inDir(dir));
}

void expectRecovered(const Case& c, const Bytes& plain) {
  SCOPED_TRACE(c.what);
  TempDir dir;
  const RunResult r = recover(dir, c.container);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, c.lost.empty() ? 0 : 1) << r.out;
  std::vector<std::string> wanted;
  for (const Lost& l : c.lost) wanted.push_back(lostLine(l));
  EXPECT_EQ(linesStarting(r.out, "lost: "), wanted) << r.out;
  std::vector<std::string> skipped = linesStarting(r.out, "skipped: ");
  for (const std::string& line : linesStarting(r.out, "ignored after the last block: ")) {
    skipped.push_back(line);
  }
  EXPECT_EQ(skipped, c.skipped) << r.out;
  ASSERT_TRUE(testing::fileExists(dir.file("out.bin"))) << r.out;
  EXPECT_TRUE(readFile(dir.file("out.bin")) == expectedOutput(plain, c.lost)) << r.out;
  const std::string counts = linesStarting(r.out, "recovery: ").empty() ? "" : linesStarting(r.out, "recovery: ")[0];
  EXPECT_EQ(counts.find("every block verified") != std::string::npos, c.lost.empty()) << r.out;
}

// Recovers `damaged` from a file and from a pipe on every thread count;
// each run must give exactly `plain` but the `lost` ranges, and the verbose
// decisions of every run must be those of the first, which come back.
std::string decisionsOnEveryThreadCount(const Bytes& damaged, const Bytes& plain,
                                        const std::vector<Lost>& lost) {
  TempDir dir;
  testing::writeFile(dir.file("in.vlk"), damaged);
  std::vector<std::string> wanted;
  for (const Lost& l : lost) wanted.push_back(lostLine(l));
  std::string reference;
  for (const char* input : {"in.vlk", "-"}) {
    for (const int threads : testing::threadCounts()) {
      SCOPED_TRACE(std::string(input) + ", threads:" + std::to_string(threads));
      testing::RunOptions options = inDir(dir, "verbose threads:" + std::to_string(threads));
      if (std::string(input) == "-") options.stdinText = std::string(damaged.begin(), damaged.end());
      const RunResult r = runVexlor({"-dr", "-f", "-k", kPhrase, input, "out.bin"}, options);
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_TRUE(readFile(dir.file("out.bin")) == expectedOutput(plain, lost)) << r.out;
      EXPECT_EQ(linesStarting(r.out, "lost: "), wanted) << r.out;
      std::string decisions;
      for (const std::string& line : testing::lines(r.out)) {
        for (const char* prefix : {"block at ", "damage: ", "lost: ", "skipped: ", "recovery: "}) {
          if (line.rfind(prefix, 0) == 0) decisions += line + "\n";
        }
      }
      if (reference.empty()) reference = decisions;
      EXPECT_EQ(decisions, reference);
    }
  }
  return reference;
}

// The five-block container, damaged as each case asks.
class Damage : public testing::DamagedContainer {
 public:
  Damage() : DamagedContainer(fiveBlocks()) {}
};

TEST(Recovery, EachDamageLosesExactlyTheBlocksItHit) {
  const Damage d;
  const Bytes garbage = testing::randomBytes(100, 3);
  const std::size_t end = d.base().bytes.size();
  const std::size_t vrnd = d.base().vrndOffset;
  const std::size_t eofField = testing::blockEofFieldAt(d.n(1));
  const std::vector<Case> cases = {
      {"intact", d.base().bytes, {}},
      {"data of the first block", d.flipped(d.at(0) + 8 + 17), {{0, F}}},
      {"data of a middle block", d.flipped(d.at(2) + 8 + 29999, 0x40), {{2 * F, F}}},
      {"data of the last block", d.flipped(d.at(4) + 8 + 1000), {{4 * F, kLastLength}}},
      {"outer hash of a block", d.flipped(d.at(1) + d.size(1) - 3), {}},
      {"outer hash of the last block", d.flipped(d.at(4) + d.size(4) - 16), {}},
      {"inner hash of a block", d.flipped(d.at(1) + testing::blockInnerHashAt(d.n(1)) + 5), {{F, F}}},
      {"EOF flag of a block", d.flipped(d.at(1) + eofField, 0x80), {{F, F}}},
      {"EOF field of the last block", d.flipped(d.at(4) + testing::blockEofFieldAt(d.n(4)) + 3),
       {{4 * F, kLastLength}}},
      {"length field smaller", d.length(1, 30004 - 8), {}},
      {"length field larger", d.length(2, 30004 + 9), {}},
      {"length field out of range", d.length(3, 0xFFFFFFFF), {}},
      {"length field of the last block", d.length(4, 1000), {}},
      {"block magic", d.flipped(d.at(2) + 1), {}},
      {"a block deleted", d.blocks({0, 1, 3, 4}), {{2 * F, F}}},
      {"the first block deleted", d.blocks({1, 2, 3, 4}), {{0, F}}},
      {"a block duplicated", d.blocks({0, 1, 2, 2, 3, 4}), {}},
      {"neighbours swapped", d.blocks({0, 2, 1, 3, 4}), {}},
      {"the last two swapped", d.blocks({0, 1, 2, 4, 3}), {}},
      {"garbage between two blocks", d.inserted(d.at(2), garbage), {},
       {"skipped: container offset " + std::to_string(d.at(2)) + ", 100 bytes"}},
      {"garbage after the last block", d.inserted(end, garbage), {},
       {"ignored after the last block: container offset " + std::to_string(end) + ", 100 bytes"}},
      {"cut inside a block", d.cut(d.at(3) + 5000), {{3 * F, -1}}},
      {"cut inside the last block", d.cut(end - 1), {{4 * F, -1}}},
      {"cut at a block end", d.cut(d.at(3)), {{3 * F, -1}}},
      {"two damaged blocks", [&] {
         Bytes b = d.flipped(d.at(0) + 100);
         b.at(d.at(3) + 8 + 2) ^= 0x10;
         return b;
       }(), {{0, F}, {3 * F, F}}},
      {"container magic", d.flipped(0), {}},
      {"line-ending probe", d.flipped(testing::kTruncHeaderAt + 1), {}},
      {"header length field", [&] {
         Bytes b = d.base().bytes;
         putU32(b, testing::kHeaderLengthAt, 7777);
         return b;
       }(), {}},
      {"version field", [&] {
         Bytes b = d.base().bytes;
         putU16(b, testing::kVersionAt, 0x117);
         return b;
       }(), {}},
      {"algorithm field", d.flipped(testing::kAlgorithmAt + 1, 0x04), {}},
      {"extension length field", d.flipped(testing::kExtensionLengthAt + 1, 0x03), {}},
      {"header digest", d.flipped(testing::kHeaderDigestAt + 7), {}},
      {"VRND outer hash", d.flipped(vrnd + testing::kVrndDigestAt + 2), {}},
      {"VRND magic", d.flipped(vrnd + 1), {}},
  };
  for (const Case& c : cases) expectRecovered(c, d.plain());
}

TEST(Recovery, ContainersOfOneToSixBlocks) {
  for (int blocks = 1; blocks <= 6; ++blocks) {
    ContainerPlan plan;
    const std::int64_t last = 100 + 37 * blocks;
    plan.plain = testing::randomBytes(static_cast<std::size_t>((blocks - 1) * F + last),
                                      static_cast<std::uint32_t>(blocks));
    plan.seed = static_cast<std::uint32_t>(blocks + 40);
    const Container base = buildContainer(plan);
    const std::size_t middle = base.blocks[static_cast<std::size_t>(blocks / 2)].offset + 12;
    Bytes damaged = base.bytes;
    damaged.at(middle) ^= 0x02;
    const std::int64_t length = blocks / 2 == blocks - 1 ? last : F;
    expectRecovered({"middle block", damaged, {{blocks / 2 * F, length}}}, plan.plain);
    expectRecovered({"intact", base.bytes, {}}, plan.plain);
  }
}

// With more threads the blocks are checked ahead of the decisions, which
// stay in order on one thread: over a long container with damage of every
// kind spread through it, every thread count takes the same decisions and
// writes the same output, from a file and from a pipe.
TEST(Recovery, EveryThreadCountTakesTheSameDecisions) {
  constexpr int kBlocks = 40;
  ContainerPlan plan;
  plan.plain = testing::randomBytes(static_cast<std::size_t>((kBlocks - 1) * F + 777), 51);
  plan.seed = 52;
  const Container base = buildContainer(plan);
  const auto block = [&](int k) {
    const auto& b = base.blocks[static_cast<std::size_t>(k)];
    return Bytes(base.bytes.begin() + static_cast<std::ptrdiff_t>(b.offset),
                 base.bytes.begin() + static_cast<std::ptrdiff_t>(b.offset + b.size));
  };
  Bytes damaged(base.bytes.begin(), base.bytes.begin() + static_cast<std::ptrdiff_t>(base.blocks[0].offset));
  std::map<int, std::size_t> at;  // where block k lies in `damaged` (its first copy)
  for (const int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24,
                      25, 25, 26, 27, 28, 29, 30, -1, 31, 32, 33, 34, 35, 36, 37, 38, 39}) {
    const Bytes one = k < 0 ? testing::randomBytes(300, 53) : block(k);
    at.emplace(k, damaged.size());
    damaged.insert(damaged.end(), one.begin(), one.end());
  }
  damaged.at(at[3] + 8 + 500) ^= 0x08;                           // data: lost
  damaged.at(at[14] + base.blocks[14].size - 2) ^= 0x01;         // outer hash only
  putU32(damaged, at[16] + testing::kBlockLengthAt, 30004 + 9);  // length field
  damaged.at(at[33] + 8 + 29000) ^= 0x80;                        // data, behind the garbage
  const std::vector<Lost> lost = {{3 * F, F}, {20 * F, F}, {33 * F, F}};

  const std::string reference = decisionsOnEveryThreadCount(damaged, plan.plain, lost);
  EXPECT_NE(reference.find("is out of place"), std::string::npos) << reference;
  EXPECT_NE(reference.find("repeats the block"), std::string::npos) << reference;
  EXPECT_NE(reference.find("its outer hash is damaged"), std::string::npos) << reference;
  EXPECT_NE(reference.find("skipped: container offset"), std::string::npos) << reference;
  EXPECT_NE(reference.find("its header is damaged; bridged"), std::string::npos) << reference;
}

TEST(Recovery, WithoutTheKeyNothingIsRecovered) {
  const Damage d;
  const std::size_t vrnd = d.base().vrndOffset;
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"salt", d.flipped(testing::kSaltAt + 3)},
      {"salt length", d.flipped(testing::kSaltLengthAt, 0x40)},
      {"iteration count", d.flipped(testing::kIterationsAt + 3, 0x04)},
      {"VRND key material", d.flipped(vrnd + testing::kVrndBodyAt + 40)},
      {"VRND inner hash", d.flipped(vrnd + testing::kVrndInnerHashAt + 1)},
  };
  for (const auto& [what, container] : cases) {
    SCOPED_TRACE(what);
    TempDir dir;
    const RunResult r = recover(dir, container);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("nothing can be recovered: "), std::string::npos) << r.out;
    EXPECT_FALSE(testing::fileExists(dir.file("out.bin")));
    EXPECT_EQ(testing::listDir(dir.path()), std::vector<std::string>{"in.vlk"});
  }
  TempDir dir;
  testing::writeFile(dir.file("in.vlk"), d.base().bytes);
  const RunResult r = runVexlor({"-dr", "-k", "wrong phrase", "in.vlk", "out.bin"}, inDir(dir));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("nothing can be recovered: the VRND record does not verify"), std::string::npos)
      << r.out;
  EXPECT_FALSE(testing::fileExists(dir.file("out.bin")));
}

TEST(Recovery, AnIntactContainerGivesWhatDecryptionGives) {
  TempDir dir;
  testing::writeFile(dir.file("plain.txt"), testing::randomBytes(70000, 9));
  ASSERT_EQ(runVexlor({"-e", "-k", "abc", "plain.txt", "c.vlk"}, inDir(dir)).exitCode, 0);
  const RunResult d = runVexlor({"-d", "-k", "abc", "c.vlk", "by-d"}, inDir(dir));
  const RunResult dr = runVexlor({"-dr", "-k", "abc", "c.vlk", "by-dr"}, inDir(dir));
  EXPECT_EQ(d.exitCode, 0);
  EXPECT_EQ(dr.exitCode, d.exitCode);
  EXPECT_EQ(readFile(dir.file("by-dr")), readFile(dir.file("by-d")));
  EXPECT_NE(dr.out.find("recovery: 3 blocks recovered, 0 lost; every block verified\n"),
            std::string::npos)
      << dr.out;
  // Without an output name, the target is named as -d names it.
  ASSERT_EQ(runVexlor({"-dr", "-k", "abc", "c.vlk"}, inDir(dir)).exitCode, 0);
  EXPECT_EQ(readFile(dir.file("c")), readFile(dir.file("plain.txt")));
}

TEST(Recovery, TheOutputFollowsTheRulesOfEveryOutput) {
  const Damage d;
  const Bytes damaged = d.blocks({0, 2, 1, 4});  // swapped, and the fourth block dropped
  const std::vector<Lost> lost = {{3 * F, F}};
  TempDir dir;
  testing::writeFile(dir.file("in.vlk"), damaged);

  // An existing target stays as it is without -f, also when blocks are lost.
  testing::writeText(dir.file("out.bin"), "precious");
  RunResult r = runVexlor({"-dr", "-k", kPhrase, "in.vlk", "out.bin"}, inDir(dir));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(testing::readText(dir.file("out.bin")), "precious");
  r = runVexlor({"-dr", "-f", "-k", kPhrase, "in.vlk", "out.bin"}, inDir(dir));
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(readFile(dir.file("out.bin")) == expectedOutput(d.plain(), lost));
  EXPECT_EQ(testing::listDir(dir.path()), (std::vector<std::string>{"in.vlk", "out.bin"}));

  // To a stream, through a pipe: the data on standard output, the report on
  // standard error; from standard input too.
  for (const char* input : {"in.vlk", "-"}) {
    testing::RunOptions options = inDir(dir);
    if (std::string(input) == "-") options.stdinText = std::string(damaged.begin(), damaged.end());
    r = runVexlor({"-dr", "-k", kPhrase, input, "-"}, options);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == expectedOutput(d.plain(), lost));
    EXPECT_NE(r.err.find(lostLine(lost[0]) + "\n"), std::string::npos) << r.err;
  }
}

TEST(Recovery, VerboseNamesEveryDecision) {
  const Damage d;
  TempDir dir;
  testing::writeFile(dir.file("in.vlk"), d.flipped(d.at(1) + 20));
  const RunResult r = runVexlor({"-dr", "-k", kPhrase, "in.vlk", "out.bin"}, inDir(dir, "keyiter:100 verbose"));
  EXPECT_EQ(r.exitCode, 1);
  for (int k : {0, 2, 3}) {
    EXPECT_NE(r.out.find("block at container offset " + std::to_string(d.at(k)) + ": verified, output offset " +
                         std::to_string(k * F) + ", 30004 bytes"),
              std::string::npos)
        << r.out;
  }
  EXPECT_NE(r.out.find("damage: block at container offset " + std::to_string(d.at(1)) +
                       ": damaged, its 30004 bytes at output offset 30004 lost\n"),
            std::string::npos)
      << r.out;
}

// --- holes of any length ------------------------------------------------------------

constexpr std::int64_t kStored = 30056;  // a full block as stored

// Forty blocks; the last one's filler is empty (1236 + 20 is a multiple of
// 8), so that a last block whose header is lost comes out at its length.
class LongContainer {
 public:
  static constexpr int kBlocks = 40;
  static constexpr std::int64_t kLast = 1236;

  explicit LongContainer(std::uint32_t seed = 60, const std::string& phrase = kPhrase) {
    ContainerPlan plan;
    plan.plain = testing::randomBytes(static_cast<std::size_t>((kBlocks - 1) * F + kLast), seed);
    plan.seed = seed + 1;
    plan.passPhrase = phrase;
    plain_ = plan.plain;
    base_ = buildContainer(plan);
  }

  const Bytes& plain() const { return plain_; }
  const Bytes& bytes() const { return base_.bytes; }
  std::size_t at(int block) const { return base_.blocks.at(static_cast<std::size_t>(block)).offset; }
  std::size_t end() const { return base_.bytes.size(); }
  // Blocks `from` to `to`, whole, as stored.
  Bytes blocks(int from, int to) const {
    return Bytes(base_.bytes.begin() + static_cast<std::ptrdiff_t>(at(from)),
                 base_.bytes.begin() + static_cast<std::ptrdiff_t>(at(to) + base_.blocks.at(to).size));
  }

 private:
  Bytes plain_;
  Container base_;
};

Bytes overwritten(Bytes b, std::size_t from, const Bytes& with) {
  std::copy(with.begin(), with.end(), b.begin() + static_cast<std::ptrdiff_t>(from));
  return b;
}
Bytes zeroed(const Bytes& b, std::size_t from, std::size_t to) { return overwritten(b, from, Bytes(to - from, 0)); }
Bytes removed(Bytes b, std::size_t from, std::size_t to) {
  b.erase(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
  return b;
}
Bytes inserted(Bytes b, std::size_t at, const Bytes& extra) {
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), extra.begin(), extra.end());
  return b;
}
// The output ranges of blocks `from` to `to`, all full ones.
std::vector<Lost> fullBlocks(int from, int to) {
  std::vector<Lost> lost;
  for (int k = from; k <= to; ++k) lost.push_back({k * F, F});
  return lost;
}
std::string skippedLine(std::size_t offset, std::size_t length) {
  return "skipped: container offset " + std::to_string(offset) + ", " + std::to_string(length) + " bytes";
}
// The first and the last block whose stored bytes meet container bytes
// [from, to), which lie before the last block.
std::pair<int, int> blocksMeeting(const LongContainer& c, std::size_t from, std::size_t to) {
  int first = 0;
  while (c.at(first + 1) <= from) ++first;
  int last = first;
  while (c.at(last + 1) < to) ++last;
  return {first, last};
}
std::vector<Lost> blocksMet(const LongContainer& c, std::size_t from, std::size_t to) {
  const auto [first, last] = blocksMeeting(c, from, to);
  return fullBlocks(first, last);
}
// The container bytes a hole over [from, to) leaves to skip: its blocks.
std::string holeSkipped(const LongContainer& c, std::size_t from, std::size_t to) {
  const auto [first, last] = blocksMeeting(c, from, to);
  return skippedLine(c.at(first), c.at(last + 1) - c.at(first));
}

// Every block the damage left whole comes out at its own offset, however far
// the next intact block lies behind the damage and wherever it now stands;
// every block it touched is lost, and the output keeps its length.
TEST(Recovery, BlocksAfterAHoleOfAnyLengthKeepTheirOffsets) {
  const LongContainer c;
  const LongContainer other(70, "another phrase");  // its blocks verify under no key of ours
  const Bytes& b = c.bytes();
  const std::size_t mib = 1 << 20;
  const std::size_t burstAt = c.at(2) + 12345;
  const std::size_t sectorsAt = (c.at(12) + 9000) / 4096 * 4096;
  const std::size_t sectors = 60 * 4096;
  const Bytes foreign = other.blocks(2, 31);  // 30 blocks, more than the keystream window holds
  const Bytes foreignPart(other.bytes().begin() + static_cast<std::ptrdiff_t>(other.at(3) + 500),
                          other.bytes().begin() + static_cast<std::ptrdiff_t>(other.at(3) + 500 + 10 * kStored));
  Bytes rotAfterHole = zeroed(b, c.at(5) + 10, c.at(14));
  rotAfterHole.at(c.at(14) + 8 + 70) ^= 0x04;   // the first block behind the hole
  rotAfterHole.at(c.at(17) + 8 + 900) ^= 0x20;  // and one further on
  std::vector<Lost> rotLost = fullBlocks(5, 14);
  rotLost.push_back({17 * F, F});
  std::vector<Lost> tailLost = fullBlocks(34, 38);
  tailLost.push_back({39 * F, LongContainer::kLast, true});

  const std::vector<Case> cases = {
      {"9 blocks zeroed from a block's start", zeroed(b, c.at(5), c.at(14)), fullBlocks(5, 13),
       {skippedLine(c.at(5), 9 * kStored)}},
      {"12 blocks zeroed from inside one", zeroed(b, c.at(10) + 100, c.at(21) + 500), fullBlocks(10, 21),
       {skippedLine(c.at(10), 12 * kStored)}},
      {"25 blocks zeroed", zeroed(b, c.at(3) + 8000, c.at(27) + 20000), fullBlocks(3, 27),
       {skippedLine(c.at(3), 25 * kStored)}},
      {"1 MiB zeroed", zeroed(b, burstAt, burstAt + mib), blocksMet(c, burstAt, burstAt + mib),
       {holeSkipped(c, burstAt, burstAt + mib)}},
      {"1 MiB of random bytes", overwritten(b, burstAt, testing::randomBytes(mib, 61)),
       blocksMet(c, burstAt, burstAt + mib), {holeSkipped(c, burstAt, burstAt + mib)}},
      {"the first 10 blocks zeroed", zeroed(b, c.at(0), c.at(10)), fullBlocks(0, 9),
       {skippedLine(c.at(0), 10 * kStored)}},
      {"10 blocks deleted", removed(b, c.at(12), c.at(22)), fullBlocks(12, 21)},
      {"a block moved 20 blocks before its place", inserted(removed(b, c.at(26), c.at(27)), c.at(6), c.blocks(26, 26)),
       fullBlocks(26, 26), {skippedLine(c.at(6), kStored)}},
      {"60 sectors of 4 KiB removed", removed(b, sectorsAt, sectorsAt + sectors),
       blocksMet(c, sectorsAt, sectorsAt + sectors),
       {skippedLine(c.at(12), c.at(21) - sectors - c.at(12))}},
      {"30 blocks of another container inserted between two", inserted(b, c.at(20), foreign), {},
       {skippedLine(c.at(20), foreign.size())}},
      {"30 blocks of another container inserted inside one", inserted(b, c.at(20) + 1000, foreign),
       fullBlocks(20, 20), {skippedLine(c.at(20), kStored + foreign.size())}},
      {"1 MiB of random bytes inserted inside a block", inserted(b, c.at(20) + 1000, testing::randomBytes(mib, 62)),
       fullBlocks(20, 20), {skippedLine(c.at(20), kStored + mib)}},
      {"another container written over 10 blocks", overwritten(b, c.at(15) + 50, foreignPart), fullBlocks(15, 25),
       {skippedLine(c.at(15), 11 * kStored)}},
      {"a hole, and damage behind it", rotAfterHole, rotLost, {skippedLine(c.at(5), 10 * kStored)}},
      {"the last 6 blocks zeroed", zeroed(b, c.at(34), c.end()), tailLost,
       {skippedLine(c.at(34), c.end() - c.at(34))}},
  };
  for (const Case& one : cases) expectRecovered(one, c.plain());
}

// A length field changed so that the block's stored size stays the same
// (within the filler that rounds it up to 8) leaves both digests failing
// over the bytes as they stand; changed beyond it, the next block no longer
// begins where the length says.  Either way the block verifies with its
// true length, and nothing is lost.
TEST(Recovery, ALengthFieldDamagedLosesNothing) {
  const Damage d;
  struct Field {
    int block;
    std::int64_t length;
  };
  std::vector<Field> fields;
  for (int by = 1; by <= 7; ++by) {
    for (const int block : {1, 4}) {  // a full block; the last one, of 1234 bytes with 2 of filler
      const std::int64_t n = static_cast<std::int64_t>(d.n(block));
      fields.push_back({block, n - by});
      fields.push_back({block, n + by});
    }
  }
  for (const Field& f : fields) {
    const std::string what = "block " + std::to_string(f.block) + " stating " + std::to_string(f.length);
    SCOPED_TRACE(what);
    expectRecovered({what.c_str(), d.length(f.block, static_cast<std::uint32_t>(f.length)), {}}, d.plain());
    TempDir dir;
    const RunResult r = recover(dir, d.length(f.block, static_cast<std::uint32_t>(f.length)));
    EXPECT_NE(r.out.find("damage: block at container offset " + std::to_string(d.at(f.block)) +
                         ": its header is damaged; bridged, " + std::to_string(d.n(f.block)) +
                         " bytes verified\n"),
              std::string::npos)
        << r.out;
  }
}

// A container cut short has lost its tail, however long that was: the
// report ends with a range to the end, and the count names it.
TEST(Recovery, TheCountNamesALostTail) {
  const Damage d;
  struct Cut {
    const char* what;
    std::size_t length;
    int recovered;
  };
  const std::vector<Cut> cuts = {
      {"at a block's end", d.at(3), 3},
      {"inside a block", d.at(3) + 5000, 3},
      {"inside a block header", d.at(3) + 5, 3},
      {"inside the last block", d.base().bytes.size() - 1, 4},
      {"right behind the VRND record", d.at(0), 0},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.what);
    TempDir dir;
    const RunResult r = recover(dir, d.cut(cut.length));
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(linesStarting(r.out, "lost: "), std::vector<std::string>{lostLine({cut.recovered * F, -1})})
        << r.out;
    const std::string count = "recovery: " + std::to_string(cut.recovered) +
                              (cut.recovered == 1 ? " block" : " blocks") + " recovered, 1 lost\n";
    EXPECT_NE(r.out.find(count), std::string::npos) << r.out;
    EXPECT_TRUE(readFile(dir.file("out.bin")) == expectedOutput(d.plain(), {{cut.recovered * F, -1}}));
  }
}

// The searches behind long holes draw keystream far ahead, bring copies of
// the cipher back behind the window and go on with them: with every thread
// count the decisions, the report and the output stay the same.
TEST(Recovery, EveryThreadCountTakesTheSameDecisionsAcrossLongHoles) {
  const LongContainer c(80);
  const LongContainer other(90, "another phrase");
  const Bytes foreign = other.blocks(0, 29);
  // Back to front, so that the offsets of the blocks hold: 11 blocks
  // missing, further than the blocks around the expected one reach; 30
  // blocks of another container inserted, more than the keystream window
  // holds; 10 blocks zeroed.
  Bytes damaged = removed(c.bytes(), c.at(20), c.at(31));
  damaged = inserted(damaged, c.at(15), foreign);
  damaged = zeroed(damaged, c.at(2) + 700, c.at(12));
  std::vector<Lost> lost = fullBlocks(2, 11);
  for (const Lost& l : fullBlocks(20, 30)) lost.push_back(l);

  const std::string reference = decisionsOnEveryThreadCount(damaged, c.plain(), lost);
  // The block behind the missing ones was found by the scan ahead.
  EXPECT_NE(reference.find(" is out of place; put at output offset " + std::to_string(31 * F)), std::string::npos)
      << reference;
}

// Input made to look like blocks, or like nothing at all, behind a sound
// file header and VRND record: the run ends with its report, recovers no
// byte and writes only zeros; the searches take every position in turn
// (bench/recovery_bench.cc measures how long that takes).
TEST(Recovery, HostileBlocksEndInAReport) {
  const Damage d;
  const Bytes head(d.base().bytes.begin(), d.base().bytes.begin() + static_cast<std::ptrdiff_t>(d.at(0)));
  const auto repeated = [&](const Bytes& unit) {
    Bytes b = head;
    while (b.size() < head.size() + 200000) b.insert(b.end(), unit.begin(), unit.end());
    return b;
  };
  const LongContainer other(95, "another phrase");
  Bytes foreign = head;
  const Bytes blocks = other.blocks(0, 6);
  foreign.insert(foreign.end(), blocks.begin(), blocks.end());
  const std::vector<std::pair<const char*, Bytes>> inputs = {
      {"headers stating 30000 bytes", repeated({'B', 'L', 'O', 'K', 0, 0, 0x75, 0x30, 0, 0, 0, 0})},
      {"headers stating 4 bytes, each where the last one ends",
       repeated(inserted({'B', 'L', 'O', 'K', 0, 0, 0, 4}, 8, Bytes(48, 0x5a)))},
      {"random bytes", [&] {
         Bytes b = head;
         const Bytes r = testing::randomBytes(200000, 96);
         b.insert(b.end(), r.begin(), r.end());
         return b;
       }()},
      {"another container's blocks", foreign},
  };
  for (const auto& [what, input] : inputs) {
    SCOPED_TRACE(what);
    TempDir dir;
    const RunResult r = recover(dir, input);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(linesStarting(r.out, "skipped: "),
              std::vector<std::string>{skippedLine(head.size(), input.size() - head.size())})
        << r.out;
    EXPECT_NE(r.out.find("recovery: 0 blocks recovered, "), std::string::npos) << r.out;
    const Bytes out = readFile(dir.file("out.bin"));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t x) { return x == 0; }));
  }
}

}  // namespace
}  // namespace vexlor
