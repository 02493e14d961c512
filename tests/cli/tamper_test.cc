// Every change and every cut of a container must be caught.  The containers
// are built and opened in memory with a tiny iteration count, so that tens of
// thousands of damaged copies take seconds: the count decides the cost of a
// decryption, never what it finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lib/memory_io.h"
#include "support/collecting_reporter.h"
#include "support/container_layout.h"
#include "support/outer_digests.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Where the records of an undamaged container lie.
using Layout = testing::RecordLayout;
using testing::recordLayout;

const char* const kPhrase = "tamper sweep";
constexpr std::uint32_t kIterations = 1;

// One thread, as a sweep of tens of thousands of runs is cheapest without
// workers to start.
Options sweepOptions(Reporter* reporter = nullptr) {
  Options options;
  options.iterations = kIterations;
  options.threads = 1;
  options.reporter = reporter;
  return options;
}

Bytes encryptWithLibrary(const Bytes& plain) {
  Bytes container;
  const Status s = encryptMemory(plain.data(), plain.size(), kPhrase, sweepOptions(), &container);
  EXPECT_TRUE(s.ok()) << s.message();
  return container;
}

// Keyed decryption in memory through a Reader: what it delivered before its
// verdict, and the messages it told.
struct Decrypted {
  bool ok = false;
  Bytes out;
  std::string told;
};

Decrypted decrypt(const std::uint8_t* data, std::size_t size) {
  testing::CollectingReporter heard;
  BlockSource source(data, size);
  Status status;
  Decrypted d;
  std::unique_ptr<Reader> reader = Reader::create(source, kPhrase, sweepOptions(&heard), &status);
  std::uint8_t piece[16384];
  for (std::size_t got = 1; status.ok() && got != 0;) {
    status = reader->read(piece, sizeof piece, &got);
    if (status.ok()) d.out.insert(d.out.end(), piece, piece + got);
  }
  d.ok = status.ok();
  d.told = heard.messages;
  return d;
}

// The keyless test of every outer digest; true when the bytes pass.
bool outerTestPasses(const std::uint8_t* data, std::size_t size, std::string* told = nullptr) {
  testing::CollectingReporter heard;
  BlockSource source(data, size);
  const bool passed = testContainer(source, sweepOptions(&heard)).ok();
  if (told != nullptr) *told = heard.messages;
  return passed;
}

// The figures of a sweep, for the record (docs/testing.md quotes them).
void report(const char* what, std::size_t tried, std::size_t missed) {
  std::printf("[  sweep   ] %s: %zu tried, %zu caught\n", what, tried, tried - missed);
}

bool isPrefix(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

class TamperSweep : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    plain_ = testing::randomBytes(GetParam(), static_cast<std::uint32_t>(GetParam()));
    container_ = encryptWithLibrary(plain_);
    layout_ = recordLayout(container_);
    ASSERT_FALSE(layout_.blockEnds.empty());
    ASSERT_EQ(layout_.blockEnds.back(), container_.size());
    // The sweep is worth nothing unless the undamaged container passes.
    const Decrypted whole = decrypt(container_.data(), container_.size());
    std::string said;
    const bool outer = outerTestPasses(container_.data(), container_.size(), &said);
    ASSERT_TRUE(whole.ok) << whole.told;
    ASSERT_EQ(whole.out, plain_);
    ASSERT_TRUE(outer) << said;
  }

  // One bit of every byte, a different bit from byte to byte.
  template <typename Check>
  void forEveryChange(const Bytes& c, bool repair, Check check) {
    for (std::size_t i = 0; i < c.size(); ++i) {
      Bytes changed = c;
      changed[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
      // At the original places, as anyone without the key can: what is
      // left to find the change are the checks under the key.
      if (repair) testing::repairOuterDigests(changed, layout_);
      check(i, changed);
    }
  }

  // Inside a digest field: the forgery rewrites it, which undoes the change.
  bool digestField(std::size_t i) const {
    auto within = [i](std::size_t end) { return i + testing::kDigestLength >= end && i < end; };
    if (within(layout_.headerEnd) || within(layout_.vrndEnd)) return true;
    for (std::size_t end : layout_.blockEnds) {
      if (within(end)) return true;
    }
    return false;
  }

  // Inside the enciphered part of the VRND record or of a block.
  bool enciphered(std::size_t i) const {
    const std::size_t vrnd = layout_.headerEnd;
    if (i >= vrnd + testing::kVrndBodyAt && i < vrnd + testing::kVrndDigestAt) return true;
    for (std::size_t k = 0; k < layout_.blockStarts.size(); ++k) {
      if (i >= layout_.blockStarts[k] + testing::kBlockDataAt &&
          i < layout_.blockEnds[k] - testing::kDigestLength) {
        return true;
      }
    }
    return false;
  }

  Bytes plain_;
  Bytes container_;
  Layout layout_;
};

TEST_P(TamperSweep, KeyedDecryptionFailsOnEveryChangeAndDeliversOnlyCorrectText) {
  std::vector<std::size_t> missed, wrongText;
  forEveryChange(container_, false, [&](std::size_t i, const Bytes& changed) {
    const Decrypted d = decrypt(changed.data(), changed.size());
    if (d.ok) missed.push_back(i);
    if (!isPrefix(d.out, plain_)) wrongText.push_back(i);
  });
  report("keyed decryption, changes", container_.size(), missed.size());
  EXPECT_TRUE(missed.empty()) << "first missed change at offset " << missed.front();
  EXPECT_TRUE(wrongText.empty()) << "wrong text delivered after a change at " << wrongText.front();
}

TEST_P(TamperSweep, KeyedDecryptionFailsWhenTheOuterDigestsWereForged) {
  // Changes to the digests themselves are undone by the forgery.  Under a
  // forged header digest the iteration count is the forger's choice,
  // and the reader repeats it: a flipped high bit costs hours.  Those changes
  // are left out; the low bits of the same field show that any other count
  // is caught.
  constexpr std::size_t kCountField = testing::kIterationsAt;
  constexpr std::uint32_t kAffordableCount = 20000;
  std::size_t skipped = 0;
  std::vector<std::size_t> missed, wrongText, outerMissedEnciphered;
  forEveryChange(container_, true, [&](std::size_t i, const Bytes& changed) {
    if (digestField(i) ||
        (i >= kCountField && i < kCountField + 4 && testing::readU32(changed, kCountField) > kAffordableCount)) {
      ++skipped;
      return;
    }
    const Decrypted d = decrypt(changed.data(), changed.size());
    if (d.ok) missed.push_back(i);
    if (!isPrefix(d.out, plain_)) wrongText.push_back(i);
    // The forgery must be good enough to fool the keyless test wherever the
    // key is the only protection, or this sweep proves nothing.
    if (enciphered(i) && !outerTestPasses(changed.data(), changed.size())) {
      outerMissedEnciphered.push_back(i);
    }
  });
  report("keyed decryption, changes with forged outer digests", container_.size() - skipped,
         missed.size());
  EXPECT_TRUE(missed.empty()) << missed.size() << " missed, the first at offset " << missed.front();
  EXPECT_TRUE(wrongText.empty()) << "wrong text delivered after a change at " << wrongText.front();
  EXPECT_TRUE(outerMissedEnciphered.empty()) << "forgery at " << outerMissedEnciphered.front();
}

TEST_P(TamperSweep, KeylessTestFailsOnEveryChange) {
  std::vector<std::size_t> missed;
  forEveryChange(container_, false, [&](std::size_t i, const Bytes& changed) {
    if (outerTestPasses(changed.data(), changed.size())) missed.push_back(i);
  });
  report("keyless test, changes", container_.size(), missed.size());
  EXPECT_TRUE(missed.empty()) << missed.size() << " missed, the first at offset " << missed.front();
}

TEST_P(TamperSweep, EveryCutFailsExceptBlockEndsTheKeylessTestCannotSee) {
  // After the VRND record and after each complete block but the last, every
  // outer hash is intact; only the missing EOF flag, under the key, shows.
  std::set<std::size_t> invisible = {layout_.vrndEnd};
  for (std::size_t k = 0; k + 1 < layout_.blockEnds.size(); ++k) invisible.insert(layout_.blockEnds[k]);

  std::vector<std::size_t> keyedMissed, wrongText, outerMissed, outerRefusedBlockEnd;
  for (std::size_t cut = 0; cut < container_.size(); ++cut) {
    const Decrypted d = decrypt(container_.data(), cut);
    if (d.ok) keyedMissed.push_back(cut);
    if (!isPrefix(d.out, plain_)) wrongText.push_back(cut);
    const bool outer = outerTestPasses(container_.data(), cut);
    if (invisible.count(cut) != 0) {
      if (!outer) outerRefusedBlockEnd.push_back(cut);
    } else if (outer) {
      outerMissed.push_back(cut);
    }
  }
  report("keyed decryption, cuts", container_.size(), keyedMissed.size());
  report("keyless test, cuts other than at block ends", container_.size() - invisible.size(),
         outerMissed.size());
  EXPECT_TRUE(keyedMissed.empty()) << "keyed decryption accepted a cut at " << keyedMissed.front();
  EXPECT_TRUE(wrongText.empty()) << "wrong text delivered after a cut at " << wrongText.front();
  EXPECT_TRUE(outerMissed.empty()) << "keyless test accepted a cut at " << outerMissed.front();
  EXPECT_TRUE(outerRefusedBlockEnd.empty()) << "cut at " << outerRefusedBlockEnd.front();
}

// 1000 bytes: one block; 30103 bytes: a full block and a short one.
std::string sweepName(const ::testing::TestParamInfo<std::size_t>& p) {
  return p.param < 30004 ? "OneBlock" : "TwoBlocks";
}
INSTANTIATE_TEST_SUITE_P(Containers, TamperSweep, ::testing::Values(1000, 30103), sweepName);

// Whole records added, moved, repeated or left out: each record's outer hash
// stays intact, so the keyless test sees no fault where the records still
// parse, and only the keystream running across blocks and the EOF flag,
// under the key, reveal the change.
struct Rearrangement {
  const char* name;
  // Builds the damaged container from the three-block one; `other` is a
  // second container of the same plain text under the same phrase.
  Bytes (*build)(const Bytes& c, const Layout& l, const Bytes& other, const Layout& ol);
  bool keyedSucceeds;
  const char* keyedMessage;
  int deliveredBlocks;  // blocks of plain text delivered before the verdict
  bool outerSucceeds;
  const char* outerMessage;  // nullptr: none expected
};

Bytes range(const Bytes& c, std::size_t from, std::size_t to) { return Bytes(c.begin() + from, c.begin() + to); }
Bytes block(const Bytes& c, const Layout& l, int k) { return range(c, l.blockStarts[k], l.blockEnds[k]); }
Bytes front(const Bytes& c, const Layout& l) { return range(c, 0, l.vrndEnd); }
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Rearrangement kRearrangements[] = {
    {"five bytes appended",
     [](const Bytes& c, const Layout&, const Bytes&, const Layout&) { return join({c, Bytes{1, 2, 3, 4, 5}}); },
     true, "superfluous data attached to file - ignoring", 3, false, "error: no block header"},
    {"a block header appended",
     [](const Bytes& c, const Layout&, const Bytes&, const Layout&) {
       return join({c, Bytes{'B', 'L', 'O', 'K', 0, 0, 0, 1}});
     },
     true, "superfluous data attached to file - ignoring", 3, false, "error: file incomplete"},
    {"garbage appended",
     [](const Bytes& c, const Layout&, const Bytes&, const Layout&) { return join({c, Bytes(40, 'x')}); }, true,
     "superfluous data attached to file - ignoring", 3, false, "error: wrong block header xxxxxxxx"},
    {"last block repeated at the end",
     [](const Bytes& c, const Layout& l, const Bytes&, const Layout&) { return join({c, block(c, l, 2)}); }, true,
     "superfluous data attached to file - ignoring", 3, true, nullptr},
    {"last block dropped",
     [](const Bytes& c, const Layout& l, const Bytes&, const Layout&) {
       return join({front(c, l), block(c, l, 0), block(c, l, 1)});
     },
     false, "ERROR: encrypted file got truncated - no EOF flag found", 2, true, nullptr},
    {"middle block dropped",
     [](const Bytes& c, const Layout& l, const Bytes&, const Layout&) {
       return join({front(c, l), block(c, l, 0), block(c, l, 2)});
     },
     false, "inner digest mismatch - probably wrong passphrase", 1, true, nullptr},
    {"first block dropped",
     [](const Bytes& c, const Layout& l, const Bytes&, const Layout&) {
       return join({front(c, l), block(c, l, 1), block(c, l, 2)});
     },
     false, "inner digest mismatch - probably wrong passphrase", 0, true, nullptr},
    {"first two blocks swapped",
     [](const Bytes& c, const Layout& l, const Bytes&, const Layout&) {
       return join({front(c, l), block(c, l, 1), block(c, l, 0), block(c, l, 2)});
     },
     false, "inner digest mismatch - probably wrong passphrase", 0, true, nullptr},
    {"last two blocks swapped",
     [](const Bytes& c, const Layout& l, const Bytes&, const Layout&) {
       return join({front(c, l), block(c, l, 0), block(c, l, 2), block(c, l, 1)});
     },
     false, "inner digest mismatch - probably wrong passphrase", 1, true, nullptr},
    {"first block repeated",
     [](const Bytes& c, const Layout& l, const Bytes&, const Layout&) {
       return join({front(c, l), block(c, l, 0), block(c, l, 0), block(c, l, 1), block(c, l, 2)});
     },
     false, "inner digest mismatch - probably wrong passphrase", 1, true, nullptr},
    {"middle block taken from another container",
     [](const Bytes& c, const Layout& l, const Bytes& o, const Layout& ol) {
       return join({front(c, l), block(c, l, 0), block(o, ol, 1), block(c, l, 2)});
     },
     false, "inner digest mismatch - probably wrong passphrase", 1, true, nullptr},
    {"header and VRND record taken from another container",
     [](const Bytes& c, const Layout& l, const Bytes& o, const Layout& ol) {
       return join({front(o, ol), block(c, l, 0), block(c, l, 1), block(c, l, 2)});
     },
     false, "inner digest mismatch - probably wrong passphrase", 0, true, nullptr},
    {"VRND record taken from another container",
     [](const Bytes& c, const Layout& l, const Bytes& o, const Layout& ol) {
       return join({range(c, 0, l.headerEnd), range(o, ol.headerEnd, ol.vrndEnd), block(c, l, 0),
                    block(c, l, 1), block(c, l, 2)});
     },
     false, "inner VRND hash mismatch, probably wrong key.", 0, true, nullptr},
};

TEST(TamperRearranged, WholeRecordsAddedMovedRepeatedOrDropped) {
  // Three blocks: 30004, 30004 and 1 byte.
  const Bytes plain = testing::randomBytes(2 * 30004 + 1, 3);
  const Bytes c = encryptWithLibrary(plain);
  const Bytes other = encryptWithLibrary(plain);
  const Layout l = recordLayout(c);
  const Layout ol = recordLayout(other);
  ASSERT_EQ(l.blockStarts.size(), 3u);
  ASSERT_EQ(ol.blockStarts.size(), 3u);

  // As the program meets them: keyed decryption to standard output, where
  // each block is delivered once it is verified, and the keyless test.
  testing::TempDir dir;
  const std::string damagedFile = dir.file("damaged.vlk");
  for (const Rearrangement& r : kRearrangements) {
    SCOPED_TRACE(r.name);
    testing::writeFile(damagedFile, r.build(c, l, other, ol));
    const testing::RunResult d = testing::runVexlor({"-d", "-k", kPhrase, damagedFile, "-"});
    const testing::RunResult outer = testing::runVexlor({"-t", damagedFile});

    EXPECT_EQ(d.exitCode == 0, r.keyedSucceeds) << d.err;
    EXPECT_NE(d.err.find(r.keyedMessage), std::string::npos) << d.err;
    std::size_t delivered = 0;
    for (int k = 0; k < r.deliveredBlocks; ++k) delivered += l.dataLengths[static_cast<std::size_t>(k)];
    EXPECT_TRUE(d.out == std::string(plain.begin(), plain.begin() + static_cast<long>(delivered)))
        << d.out.size() << " bytes delivered";

    EXPECT_EQ(outer.exitCode == 0, r.outerSucceeds) << outer.out;
    if (r.outerMessage != nullptr) {
      EXPECT_NE(outer.out.find(r.outerMessage), std::string::npos) << outer.out;
    }
  }
}

}  // namespace
}  // namespace vexlor
