// Recovery's report as data: containers built by the tests' own builder,
// damaged in memory, walked by the recovery itself (no program run), and the
// lost and skipped ranges read from its ledger.  The Reporter must be told
// every lost range as it is known, the output must hold every verified byte
// and zeros exactly in the lost ranges, and the ledger must be the same for
// any number of worker threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/settings.h"
#include "crypto/vc4.h"
#include "recovery/recovery.h"
#include "stream/container_header.h"
#include "stream/records.h"
#include "support/container_builder.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::buildContainer;
using testing::Container;
using testing::ContainerPlan;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t F = 30004;  // a full block's plain text
// Differs from F, so the loss of the last block cannot be mistaken for that of a full one.
constexpr std::int64_t kLastLength = 777;

// The container's bytes as the recovery reads an input: whole reads until
// the end, then 0.
class BytesSource : public RecordSource {
 public:
  // Keeps a reference, so the container must outlive the source.
  explicit BytesSource(const Bytes& in) : in_(in) {}
  std::int32_t read(std::uint8_t* dest, int length) override {
    // A length of zero or less becomes 0 before the cast, which would turn -1 into a huge count.
    // With 10 bytes left, a read of 64 gives 10 and the next gives 0.
    const std::size_t n = std::min(in_.size() - at_, static_cast<std::size_t>(length > 0 ? length : 0));
    std::copy_n(in_.begin() + static_cast<std::ptrdiff_t>(at_), n, dest);
    at_ += n;
    return static_cast<std::int32_t>(n);
  }
  // True as soon as the last byte is handed out, without waiting for a read that returns 0.
  bool atEnd() override { return at_ == in_.size(); }

 private:
  const Bytes& in_;
  std::size_t at_ = 0;
};

class VectorSink : public RecordSink {
 public:
  explicit VectorSink(Bytes& out) : out_(out) {}
  int write(const std::uint8_t* data, int length) override {
    out_.insert(out_.end(), data, data + length);
    return 0;
  }

 private:
  Bytes& out_;
};

class RecordingReporter : public Reporter {
 public:
  void message(std::string_view text) override { messages += text; }
  void lost(const Range& range) override { told.push_back(range); }
  std::string messages;
  std::vector<Range> told;
};

struct Outcome {
  RecoveryLedger ledger;
  Bytes out;
  std::vector<Range> told;
  std::string report;  // the closing report as told
};

// Takes the recovery through its stages in the order they depend on each other: the header gives
// the salt and iteration count for the first key, that key opens the material for the second, and
// the second key is set before the blocks are walked.
Outcome recoverInMemory(const ContainerPlan& plan, const Bytes& container, int workers) {
  Outcome o;
  RecordingReporter reporter;
  Settings settings;
  settings.function = Function::recover;
  settings.reporter = &reporter;
  BytesSource source(container);
  Recovery recovery(source, settings);
  ContainerHeader header;
  std::string ext;
  EXPECT_EQ(recovery.readHeader(header, ext, false), 0) << reporter.messages;
  VC4 cipher;
  const Bytes salt(header.salt, header.salt + header.saltLen);
  // The iteration count comes from the header just read, not from the plan.
  cipher.setKey(testing::deriveKeyMaterial(testing::phase1Secret(plan.passPhrase, header.headerVersion, salt),
                                           header.headerKeyIterations)
                    .data());
  std::uint8_t material[kPhase2MaterialLength] = {};
  EXPECT_EQ(recovery.openVrnd(cipher, material), 0) << reporter.messages;
  // The same cipher object is keyed again, now from the opened material and with a count of 1. The
  // blocks are read under this key.
  cipher.setKey(testing::deriveKeyMaterial(Bytes(material, material + sizeof material), 1).data());
  auto records = std::make_unique<Records>();
  // Records owns the sink, but the sink writes into the outcome's own vector, which stays alive.
  records->sink = std::make_unique<VectorSink>(o.out);
  records->infileSize = static_cast<std::int64_t>(container.size());
  long long total = 0;
  EXPECT_EQ(recovery.recoverBlocks(cipher, *records, &total, workers), 0) << reporter.messages;
  // The total counts the zeros standing in for lost ranges as well as the verified bytes.
  EXPECT_EQ(total, static_cast<long long>(o.out.size()));
  // Copied before the report is made, so it holds just what was told during the walk.
  o.told = reporter.told;
  // Cleared so that the report holds nothing of what was said while walking the blocks.
  reporter.messages.clear();
  recovery.printReport();
  o.report = reporter.messages;
  o.ledger = recovery.ledger();
  return o;
}

// Ranges as (offset, length) pairs, for readable failures.
std::vector<std::pair<std::int64_t, std::int64_t>> pairs(const std::vector<Range>& ranges) {
  std::vector<std::pair<std::int64_t, std::int64_t>> p;
  for (const Range& r : ranges) p.emplace_back(r.offset, r.length);
  return p;
}

// The plain text with the lost ranges zeroed; one of unknown length ends it.
Bytes expectedOutput(const Bytes& plain, const std::vector<Range>& lost) {
  Bytes out = plain;
  for (const Range& l : lost) {
    // A negative length means unknown: (60008, -1) leaves the first 60008 bytes, while (30004,
    // 30004) zeroes bytes 30004 to 60007 and keeps the length.
    if (l.length < 0) {
      out.resize(static_cast<std::size_t>(l.offset));
    } else {
      std::fill(out.begin() + l.offset, out.begin() + l.offset + l.length, 0);
    }
  }
  return out;
}

class Fixture {
 public:
  Fixture() {
    plan_.iterations = 1;
    // 90789 bytes in four blocks, numbered 0 to 3: three full ones and the short last one.
    plan_.plain = testing::randomBytes(static_cast<std::size_t>(3 * F + kLastLength), 25);
    base_ = buildContainer(plan_);
  }
  const ContainerPlan& plan() const { return plan_; }
  const Bytes& bytes() const { return base_.bytes; }
  // Offsets are those in the undamaged container. After without or inserted they still hold for
  // what lies before the change, but not for what follows it.
  std::size_t at(int k) const { return base_.blocks[static_cast<std::size_t>(k)].offset; }
  std::size_t end(int k) const { return at(k) + base_.blocks[static_cast<std::size_t>(k)].size; }

  Bytes flipped(std::size_t offset) const {
    Bytes b = base_.bytes;
    // Flipping one bit is sure to change the byte, whatever it holds, and at() throws on an offset
    // outside the container.
    b.at(offset) ^= 0x20;
    return b;
  }
  Bytes without(int k) const {
    Bytes b = base_.bytes;
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at(k)), b.begin() + static_cast<std::ptrdiff_t>(end(k)));
    return b;
  }
  Bytes inserted(std::size_t offset, std::size_t count) const {
    Bytes b = base_.bytes;
    const Bytes extra = testing::randomBytes(count, 9);
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(offset), extra.begin(), extra.end());
    return b;
  }
  Bytes cut(std::size_t length) const { return Bytes(base_.bytes.begin(), base_.bytes.begin() + length); }

 private:
  ContainerPlan plan_;
  Container base_;
};

using RangeList = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The two lists count in different spaces: lost ranges are offsets in the plain output, skipped
// ones are offsets in the container.
struct Case {
  const char* what;
  Bytes container;
  RangeList lost;
  RangeList skipped;
  int recovered;
  bool truncated = false;
};

TEST(RecoveryReport, TheLedgerNamesWhatEachDamageCost) {
  const Fixture f;
  const std::int64_t total = 3 * F + kLastLength;
  // The expected ranges follow from the block number: block k starts at output offset k * F, so
  // losing block 2 costs 60008 to 90011. A deleted block still leaves its gap in the output,
  // inserted bytes cost no plain text, and a cut leaves a loss of unknown length.
  const std::vector<Case> cases = {
      {"intact", f.bytes(), {}, {}, 4},
      {"data of a middle block", f.flipped(f.at(1) + 8 + 500), {{F, F}}, {}, 3},
      {"data of the last block", f.flipped(f.at(3) + 8 + 5), {{3 * F, kLastLength}}, {}, 3},
      {"a block deleted", f.without(2), {{2 * F, F}}, {}, 3},
      {"bytes inserted between two blocks", f.inserted(f.at(2), 300), {},
       {{static_cast<std::int64_t>(f.at(2)), 300}}, 4},
      {"two blocks damaged", [&] {
         Bytes b = f.flipped(f.at(0) + 8 + 1);
         // Block 2 is hit as well, with block 1 intact between them, so the losses stay two
         // separate ranges.
         b.at(f.at(2) + 8 + 2) ^= 0x04;
         return b;
       }(), {{0, F}, {2 * F, F}}, {}, 2},
      {"cut inside a block", f.cut(f.at(2) + 1000), {{2 * F, -1}}, {}, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = recoverInMemory(f.plan(), c.container, 0);
    EXPECT_EQ(pairs(o.ledger.report.lost), c.lost);
    EXPECT_EQ(pairs(o.ledger.report.skipped), c.skipped);
    EXPECT_EQ(o.ledger.recovered, c.recovered);
    EXPECT_EQ(o.ledger.truncated, c.truncated);
    // Skipped bytes alone do not count as a loss.
    EXPECT_EQ(o.ledger.lostAnything(), !c.lost.empty());
    // Told as they were known, in the same order as the ledger holds them.
    EXPECT_EQ(pairs(o.told), c.lost);
    EXPECT_EQ(o.ledger.report.plainBytes, static_cast<std::int64_t>(o.out.size()));
    EXPECT_TRUE(o.out == expectedOutput(f.plan().plain, o.ledger.report.lost));
    // The cut container gives 60008 bytes of output instead; every other case keeps the full
    // length, lost blocks included.
    if (!c.truncated) {
      EXPECT_EQ(static_cast<std::int64_t>(o.out.size()), total);
    }
  }
}

// The report the program prints is made from the ledger, line for line.
TEST(RecoveryReport, ThePrintedReportIsMadeFromTheLedger) {
  const Fixture f;
  // Foreign bytes before the last block cost nothing, so the summary may still say that every
  // block verified.
  const Outcome o = recoverInMemory(f.plan(), f.inserted(f.at(3), 64), 0);
  EXPECT_EQ(o.report, "skipped: container offset " + std::to_string(f.at(3)) + ", 64 bytes\n" +
                          "recovery: 4 blocks recovered, 0 lost; every block verified\n");
  // A damaged block adds a damage line, which names its container offset, and a lost line in
  // output offsets. The closing words about every block being verified are then absent.
  const Outcome lost = recoverInMemory(f.plan(), f.flipped(f.at(1) + 8 + 7), 0);
  EXPECT_EQ(lost.report, "damage: block at container offset " + std::to_string(f.at(1)) +
                             ": damaged, its 30004 bytes at output offset 30004 lost\n"
                             "lost: output offset 30004, 30004 bytes\n"
                             "recovery: 3 blocks recovered, 1 lost\n");
}

TEST(RecoveryReport, EveryWorkerCountFillsTheSameLedger) {
  const Fixture f;
  Bytes damaged = f.without(1);
  // Block 0 lies before the removed block, so its offset still holds. The damaged block and the
  // missing one are neighbours.
  damaged.at(f.at(0) + 8 + 3) ^= 0x01;
  const Outcome reference = recoverInMemory(f.plan(), damaged, 0);
  // Without any loss the comparisons below could pass on empty lists.
  ASSERT_FALSE(reference.ledger.report.lost.empty());
  for (int workers = 1; workers <= 3; ++workers) {
    SCOPED_TRACE("workers: " + std::to_string(workers));
    const Outcome o = recoverInMemory(f.plan(), damaged, workers);
    EXPECT_EQ(pairs(o.ledger.report.lost), pairs(reference.ledger.report.lost));
    EXPECT_EQ(pairs(o.ledger.report.skipped), pairs(reference.ledger.report.skipped));
    EXPECT_EQ(o.ledger.notes, reference.ledger.notes);
    EXPECT_EQ(o.report, reference.report);
    EXPECT_TRUE(o.out == reference.out);
  }
}

}  // namespace
}  // namespace vexlor
