// What the library does with containers that are not what they should be:
// the documented code for each, and never a byte of plain text that did not
// verify.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/memory_io.h"
#include "support/collecting_reporter.h"
#include "support/container_layout.h"
#include "support/outer_digests.h"
#include "support/temp_dir.h"
#include "support/thread_counts.h"
#include "vexlor/vexlor.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;
const std::string kPhrase = "fault phrase";
// Plain bytes in each block but the last, which holds the rest; the offsets and lengths expected
// in these tests are built from it.
constexpr std::size_t kBlock = 30004;

// 2 * 30004 + 5000 = 65008 bytes: two full blocks and a short third one, so there is a first, a
// middle and a last block to damage.
Bytes plainText() { return testing::randomBytes(2 * kBlock + 5000, 9); }

Bytes containerOf(const Bytes& plain) {
  Options options;
  options.iterations = 100;
  Bytes container;
  EXPECT_TRUE(encryptMemory(plain.data(), plain.size(), kPhrase, options, &container).ok());
  return container;
}

// Everything a Reader delivers before it stops, and how it stopped.
struct Delivered {
  Bytes plain;
  Status status;
};

// Builds a Reader and takes its output in pieces until a read delivers nothing or fails. When
// create gives no Reader, the status it left in d is the result. Bytes are kept only from reads
// that succeeded, so blocks verified ahead of a fault count only if the Reader hands them over
// before it reports the fault.
Delivered readAll(const Bytes& container, const std::string& phrase = kPhrase, int threads = 0) {
  BlockSource source(container.data(), container.size());
  Delivered d;
  Options options;
  options.threads = threads;
  auto reader = Reader::create(source, phrase, options, &d.status);
  if (!reader) return d;
  std::uint8_t piece[4096];
  // got starts at 1 only to let the loop begin. The pieces do not line up with the blocks: 30004 =
  // 7 * 4096 + 1332.
  for (std::size_t got = 1; d.status.ok() && got != 0;) {
    d.status = reader->read(piece, sizeof piece, &got);
    if (d.status.ok()) d.plain.insert(d.plain.end(), piece, piece + got);
  }
  return d;
}

// The bytes delivered are a prefix of the plain text that ends on a block
// boundary no later than the start of block `damaged`.
void expectOnlyVerifiedBlocks(const Delivered& d, const Bytes& plain, std::size_t damaged) {
  // Meant for runs that stop early: the complete 65008 bytes would fail here, because the last
  // block holds only 5000. With damaged = 2, a delivery of 0, 30004 or 60008 bytes passes.
  EXPECT_EQ(d.plain.size() % kBlock, 0u);
  EXPECT_LE(d.plain.size(), damaged * kBlock);
  EXPECT_TRUE(std::equal(d.plain.begin(), d.plain.end(), plain.begin()));
}

TEST(Faults, OneDamagedByteInAnyBlockStopsBeforeThatBlock) {
  const Bytes plain = plainText();
  const Bytes good = containerOf(plain);
  const testing::RecordLayout layout = testing::recordLayout(good);
  ASSERT_EQ(layout.blockStarts.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t start = layout.blockStarts[k];
    const std::size_t n = layout.dataLengths[k];
    // The magic, a data byte, the EOF field and the outer digest; then the
    // data byte again with the outer digests made to fit, as a forger can.
    // (The EOF field's bits beside the flag are filler that only the outer
    // digest covers.)
    const std::vector<std::size_t> places = {start + 1, start + 8 + n / 2,
                                             start + testing::blockEofFieldAt(n),
                                             start + testing::blockDigestAt(n) + 3};
    for (int repaired = 0; repaired < 2; ++repaired) {
      for (const std::size_t at : places) {
        // The second round takes the data byte alone. With its outer digest fitted, the change has
        // to be found by the inner digest.
        if (repaired && at != start + 8 + n / 2) continue;
        Bytes bad = good;
        bad[at] ^= 0x40;
        if (repaired) testing::repairOuterDigests(bad, layout);
        const Delivered d = readAll(bad);
        EXPECT_EQ(d.status.code(), Code::damaged) << "block " << k << " byte " << at;
        expectOnlyVerifiedBlocks(d, plain, k);
        Bytes out(plain.size());
        // Preset to 7 so that the 0 expected below can only come from the call. The one-call
        // decryption reports nothing even if earlier blocks were good, while the Reader may
        // deliver them: with k = 2 that is up to 60008 bytes against 0.
        std::size_t size = 7;
        EXPECT_EQ(vlk_decrypt_memory(bad.data(), bad.size(), kPhrase.data(), kPhrase.size(),
                                     out.data(), out.size(), &size), VLK_ERR_DAMAGED);
        EXPECT_EQ(size, 0u);
      }
    }
  }
}

// With workers several blocks are in flight when a fault or the end comes
// in behind them: every block before the first fault is still delivered,
// and the fault reported is that first one, whatever the threads.
TEST(Faults, TheFirstFaultIsReportedAfterEveryBlockBeforeItOnAnyThreads) {
  // 12 * 30004 + 77 = 360125 bytes: twelve full blocks and a last one of 77.
  constexpr std::size_t kBlocks = 13;
  const Bytes plain = testing::randomBytes((kBlocks - 1) * kBlock + 77, 5);
  const Bytes good = containerOf(plain);
  const testing::RecordLayout layout = testing::recordLayout(good);
  ASSERT_EQ(layout.blockStarts.size(), kBlocks);
  auto damaged = [&](std::size_t k, bool repair) {
    Bytes bad = good;
    // Offset 8 skips the block header. In the last block, with 77 bytes of plain text, byte 100
    // lies behind them, and the outer digest must catch the change there as well.
    bad[layout.blockStarts[k] + 8 + 100] ^= 0x40;
    if (repair) testing::repairOuterDigests(bad, layout);
    return bad;
  };
  auto cut = [&](std::size_t length) { return Bytes(good.begin(), good.begin() + static_cast<long>(length)); };
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes blockBehind = good;
  // A whole, undamaged block of the same container is appended. Only its place is wrong: nothing
  // may follow the block that carries the EOF flag.
  blockBehind.insert(blockBehind.end(), good.begin() + static_cast<long>(layout.blockStarts[3]),
                     good.begin() + static_cast<long>(layout.blockStarts[4]));
  Bytes wrongMagic = good;
  wrongMagic[layout.blockStarts[4]] = 'X';
  struct Case {
    const char* what;
    Bytes container;
    std::size_t blocksDelivered;
    Code code;
    const char* said;
  };
  // The three cuts fall at a block's start, 5 bytes into its 8-byte header and 100 bytes into the
  // block. Each has its own message, and all three come after 9 blocks, 270036 bytes. Data behind
  // the end is reported only after all 13 blocks are delivered.
  const std::vector<Case> cases = {
      {"the first block damaged", damaged(0, false), 0, Code::damaged, "outer hash mismatch, file corrupted."},
      {"a middle block damaged", damaged(5, false), 5, Code::damaged, "outer hash mismatch, file corrupted."},
      {"the last block damaged", damaged(12, false), 12, Code::damaged, "outer hash mismatch, file corrupted."},
      {"a forged block", damaged(7, true), 7, Code::damaged, "inner digest mismatch - probably wrong passphrase"},
      {"a wrong block magic", wrongMagic, 4, Code::damaged, "wrong block header XLOK"},
      {"a byte behind the last block", trailing, kBlocks, Code::damaged, "superfluous data attached to file"},
      {"a block behind the last one", blockBehind, kBlocks, Code::damaged, "superfluous data attached to file"},
      {"a cut between blocks", cut(layout.blockStarts[9]), 9, Code::truncated,
       "encrypted file got truncated - no EOF flag found"},
      {"a cut block header", cut(layout.blockStarts[9] + 5), 9, Code::truncated, "no block header"},
      {"a cut block", cut(layout.blockStarts[9] + 100), 9, Code::truncated, "file incomplete"},
  };
  for (const int threads : testing::threadCounts()) {
    for (const Case& c : cases) {
      const Delivered d = readAll(c.container, kPhrase, threads);
      // The limit matters for the cases that deliver all 13 blocks: 13 * 30004 = 390052, but the
      // text has 360125 bytes.
      const std::size_t expected = std::min(c.blocksDelivered * kBlock, plain.size());
      EXPECT_EQ(d.status.code(), c.code) << c.what << " on " << threads << " threads";
      EXPECT_EQ(d.status.message(), c.said) << c.what << " on " << threads << " threads";
      // Fatal, because the comparison below reads as many bytes of plain as were delivered and
      // must not run past its end.
      ASSERT_EQ(d.plain.size(), expected) << c.what << " on " << threads << " threads";
      EXPECT_TRUE(std::equal(d.plain.begin(), d.plain.end(), plain.begin())) << c.what;
    }
    Options options;
    options.threads = threads;
    BlockSource whole(good.data(), good.size());
    EXPECT_TRUE(testContainer(whole, options).ok()) << threads << " threads";
    const Bytes atBoundary = cut(layout.blockStarts[9]);
    BlockSource boundary(atBoundary.data(), atBoundary.size());
    EXPECT_TRUE(testContainer(boundary, options).ok()) << threads << " threads";
    const Bytes bad = damaged(6, false);
    BlockSource keyless(bad.data(), bad.size());
    EXPECT_EQ(testContainer(keyless, options).message(), "outer hash mismatch, file corrupted.");
    BlockSource keyed(good.data(), good.size());
    EXPECT_TRUE(verifyContainer(keyed, kPhrase, options).ok()) << threads << " threads";
  }
}

// The keyless test checks its blocks two at a time, on one thread too,
// the first held back until the second is read.  Wherever the damage or
// the cut falls in a pair, it must report what the reading in order finds
// first, after telling the progress of exactly the blocks before it.
TEST(Faults, TheKeylessTestEndsAtTheFirstFaultWhereverItFallsInAPair) {
  constexpr std::size_t kBlocks = 7;  // three pairs and one block alone
  const Bytes good = containerOf(testing::randomBytes((kBlocks - 1) * kBlock + 77, 6));
  const testing::RecordLayout layout = testing::recordLayout(good);
  ASSERT_EQ(layout.blockStarts.size(), kBlocks);
  // The cut is made before the flips, so a damaged block has to begin far enough ahead of cutAt
  // for its byte to exist. Blocks are numbered from 0 and pair up as 0-1, 2-3 and 4-5, with 6
  // alone.
  auto damaged = [&](std::vector<std::size_t> blocks, std::size_t cutAt) {
    Bytes bad(good.begin(), good.begin() + static_cast<long>(std::min(cutAt, good.size())));
    for (const std::size_t k : blocks) bad[layout.blockStarts[k] + 8 + 100] ^= 0x40;
    return bad;
  };
  const std::size_t whole = good.size();
  const std::size_t plainSize = (kBlocks - 1) * kBlock + 77;
  const char* const mismatch = "outer hash mismatch, file corrupted.";
  // In the last case block 3 is cut short while block 2 still waits for its check. The damage in
  // block 2 must win, as it does when the blocks are read one by one; likewise, when both of a
  // pair are damaged, the first one sets the count.
  const struct {
    const char* what;
    Bytes container;
    std::size_t blocksBefore;  // blocks whose progress is told before the end
    Code code;
    const char* said;
  } cases[] = {
      {"intact", good, kBlocks, Code::ok, ""},
      {"the first of a pair damaged", damaged({2}, whole), 2, Code::damaged, mismatch},
      {"the second of a pair damaged", damaged({3}, whole), 3, Code::damaged, mismatch},
      {"both of a pair damaged", damaged({2, 3}, whole), 2, Code::damaged, mismatch},
      {"the block alone damaged", damaged({6}, whole), 6, Code::damaged, mismatch},
      {"cut in the second of a pair", damaged({}, layout.blockStarts[3] + 100), 3, Code::truncated,
       "file incomplete"},
      {"cut in the second's header", damaged({}, layout.blockStarts[3] + 5), 3, Code::truncated,
       "no block header"},
      {"cut behind a damaged first", damaged({2}, layout.blockStarts[3] + 100), 2, Code::damaged, mismatch},
  };
  for (const int threads : testing::threadCounts()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " on " + std::to_string(threads) + " threads");
      testing::CollectingReporter told;
      Options options;
      options.threads = threads;
      options.reporter = &told;
      BlockSource source(c.container.data(), c.container.size());
      const Status s = testContainer(source, options);
      EXPECT_EQ(s.code(), c.code);
      EXPECT_EQ(s.message(), c.said);
      // The first member of the last step is the number of plain bytes verified so far. Damage in
      // block 3 gives 3 * 30004 = 90012; the intact container gives 180101, the size of the text,
      // not 7 * 30004 = 210028.
      const std::int64_t verified = told.steps.empty() ? 0 : told.steps.back().first;
      EXPECT_EQ(verified, static_cast<std::int64_t>(std::min(c.blocksBefore * kBlock, plainSize)));
    }
  }
}

TEST(Faults, WrongPhraseLeavesTheOutputAlone) {
  const Bytes plain = plainText();
  const Bytes container = containerOf(plain);
  Bytes out(plain.size(), 0xAA);
  std::size_t size = 7;
  const std::string wrong = "fault phrasf";
  EXPECT_EQ(vlk_decrypt_memory(container.data(), container.size(), wrong.data(), wrong.size(),
                               out.data(), out.size(), &size), VLK_ERR_WRONG_PHRASE);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(out, Bytes(plain.size(), 0xAA));
  EXPECT_EQ(readAll(container, wrong).status.code(), Code::wrongPhrase);
  EXPECT_EQ(vlk_verify_memory(container.data(), container.size(), wrong.data(), wrong.size()),
            VLK_ERR_WRONG_PHRASE);
  // The keyless test needs no phrase and finds nothing wrong.
  EXPECT_EQ(vlk_test_memory(container.data(), container.size()), VLK_OK);
}

TEST(Faults, ACutContainerIsTruncated) {
  const Bytes plain = plainText();
  const Bytes good = containerOf(plain);
  const testing::RecordLayout layout = testing::recordLayout(good);
  struct Cut {
    std::size_t length;
    int code;
  };
  // With 5 bytes or none the input is not recognised as a container; from 10 bytes on it counts as
  // one cut short. The later lengths step through the header, the VRND part and the blocks, with
  // cuts both between blocks and inside them.
  const std::vector<Cut> cuts = {
      {0, VLK_ERR_NOT_A_CONTAINER},
      {5, VLK_ERR_NOT_A_CONTAINER},
      {10, VLK_ERR_TRUNCATED},
      {14, VLK_ERR_TRUNCATED},
      {40, VLK_ERR_TRUNCATED},
      {testing::kVrndAt + 3, VLK_ERR_TRUNCATED},
      {testing::kVrndAt + 100, VLK_ERR_TRUNCATED},
      {testing::kFirstBlockAt, VLK_ERR_TRUNCATED},
      {testing::kFirstBlockAt + 5, VLK_ERR_TRUNCATED},
      {layout.blockStarts[1] - 1, VLK_ERR_TRUNCATED},
      {layout.blockStarts[1], VLK_ERR_TRUNCATED},
      {layout.blockStarts[2], VLK_ERR_TRUNCATED},
      {good.size() - 1, VLK_ERR_TRUNCATED},
  };
  for (const Cut& cut : cuts) {
    const Bytes bad(good.begin(), good.begin() + static_cast<long>(cut.length));
    const Delivered d = readAll(bad);
    EXPECT_EQ(d.status.cCode(), cut.code) << "cut at " << cut.length << ": " << d.status.message();
    // k counts the blocks that lie whole within the cut, the most that may be delivered. A cut at
    // the start of block 2 gives k = 2, hence at most 60008 bytes; one byte short of the start of
    // block 1 gives k = 0.
    std::size_t k = 0;
    while (k < layout.blockEnds.size() && layout.blockEnds[k] <= cut.length) ++k;
    expectOnlyVerifiedBlocks(d, plain, k);
    EXPECT_EQ(vlk_verify_memory(good.data(), cut.length, kPhrase.data(), kPhrase.size()), cut.code)
        << "cut at " << cut.length;
  }
  // Without the key the EOF flags are out of sight: an end between blocks
  // passes the keyless test, as it does in the program.
  const Bytes atBoundary(good.begin(), good.begin() + static_cast<long>(layout.blockStarts[2]));
  EXPECT_EQ(vlk_test_memory(atBoundary.data(), atBoundary.size()), VLK_OK);
  EXPECT_EQ(vlk_test_memory(good.data(), good.size() - 1), VLK_ERR_TRUNCATED);
}

TEST(Faults, ForgedHeadersGiveTheirCodes) {
  const Bytes good = containerOf(Bytes{1, 2, 3});
  struct Forgery {
    const char* what;
    std::size_t at;
    int value;      // the u16 written at `at`
    // With a fitted digest the header gets past the check that would otherwise call it corrupted,
    // so the field's own check is reached.
    bool repair;    // the header digest made to fit
    int code;
    const char* said;  // the program's text for it, as one sentence
  };
  const char* const kGarbage =
      "sorry, but this file is garbage.\n"
      "someone sent it via ftp using ASCII mode,\n"
      "or may have edited it in an ASCII editor.\n"
      "retransmit the file in BINARY mode.";
  // The salt shows the order of the checks. Changed without a fitted digest it is a damaged
  // header; with one it leads to another key, and the answer is a wrong phrase. A length of 190 is
  // within the limit of 200 but runs past the header body, while 201 breaks the limit itself.
  const std::vector<Forgery> forgeries = {
      {"a future version", testing::kVersionAt, 0x108, true, VLK_ERR_UNSUPPORTED_VERSION,
       "this file was encrypted with a future version of vexlor."},
      {"an older version", testing::kVersionAt, 0x104, true, VLK_ERR_UNSUPPORTED_VERSION,
       "this file was encrypted with an older version of vexlor."},
      {"another algorithm", testing::kAlgorithmAt, 3, true, VLK_ERR_UNSUPPORTED_VERSION,
       "this file was encrypted with an encryption algorithm (3)\nnot supported by this version of vexlor."},
      {"a changed salt", testing::kSaltAt, 0x1234, false, VLK_ERR_DAMAGED,
       "file header corrupted, cannot decrypt."},
      {"a salt past the body", testing::kSaltLengthAt, 190, true, VLK_ERR_DAMAGED,
       "file header corrupted: its fields run past the header, cannot decrypt."},
      {"a salt over the bound", testing::kSaltLengthAt, 201, true, VLK_ERR_DAMAGED,
       "file header corrupted: salt of 201 bytes, at most 200 allowed, cannot decrypt."},
      {"a changed salt, digest fitted", testing::kSaltAt, 0x1234, true, VLK_ERR_WRONG_PHRASE,
       "inner VRND hash mismatch, probably wrong key."},
      {"another magic", 0, 0x5758, false, VLK_ERR_NOT_A_CONTAINER,
       "you want to decrypt, but the input file is not encrypted."},
      {"the retired format", 4, 0x5041, false, VLK_ERR_UNSUPPORTED_VERSION,
       "Vexlor does no longer support files created by earlier tools.\nuse Vexlor V 1.3 for that purpose."},
      {"a changed probe", testing::kTruncHeaderAt, 0x0A0A, false, VLK_ERR_DAMAGED,
       kGarbage},
      {"a body too long", testing::kHeaderLengthAt, 0x7fff, false, VLK_ERR_DAMAGED,
       "extension header too large"},
      {"a changed VRND length", testing::kVrndAt + 6, 0x0100, false, VLK_ERR_DAMAGED,
       "unexpected VRND header size 256"},
  };
  for (const Forgery& f : forgeries) {
    Bytes bad = good;
    testing::putU16(bad, f.at, static_cast<std::uint32_t>(f.value));
    // putU16 has written bytes 4 and 5; this marker is three bytes long, so the third is set here.
    if (f.at == 4) bad[6] = 'D';
    // The digest is fitted after the last change, since it has to cover the forged value. Stopping
    // on failure keeps an unfitted header from being judged by the wrong expectation.
    if (f.repair) {
      ASSERT_TRUE(testing::repairHeaderDigest(bad)) << f.what;
    }
    const Delivered d = readAll(bad);
    EXPECT_EQ(d.status.cCode(), f.code) << f.what << ": " << d.status.message();
    EXPECT_TRUE(d.plain.empty()) << f.what;
    EXPECT_EQ(d.status.message(), f.said) << f.what;
  }
  Bytes trailing = good;
  trailing.push_back(0);
  EXPECT_EQ(readAll(trailing).status.code(), Code::damaged);
}

TEST(Faults, RecoveryNamesTheLostBlock) {
  const Bytes plain = plainText();
  Bytes bad = containerOf(plain);
  const testing::RecordLayout layout = testing::recordLayout(bad);
  bad[layout.blockStarts[1] + 100] ^= 1;
  Bytes out(plain.size());
  std::size_t size = 0;
  vlk_range lost[4];
  std::size_t count = 0;
  // The call returns an error and still delivers: VLK_ERR_DAMAGED comes with the recovered text
  // and the list of lost ranges, given as offsets in the plain text.
  ASSERT_EQ(vlk_recover_memory(bad.data(), bad.size(), kPhrase.data(), kPhrase.size(), out.data(),
                               out.size(), &size, lost, 4, &count), VLK_ERR_DAMAGED);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(lost[0].offset, kBlock);
  EXPECT_EQ(lost[0].length, kBlock);
  // The size is the full 65008 bytes. The lost block is filled with zeros instead of left out, so
  // the 5000 bytes behind it keep their place at offset 60008.
  ASSERT_EQ(size, plain.size());
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + kBlock, out.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + kBlock, out.begin() + 2 * kBlock, [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(plain.begin() + 2 * kBlock, plain.end(), out.begin() + 2 * kBlock));

  const Bytes good = containerOf(plain);
  // The count is still 1 from the damaged run, so the 0 checked below must come from this call. No
  // list is needed when its room is 0.
  EXPECT_EQ(vlk_recover_memory(good.data(), good.size(), kPhrase.data(), kPhrase.size(), out.data(),
                               out.size(), &size, nullptr, 0, &count), VLK_OK);
  EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace vexlor
