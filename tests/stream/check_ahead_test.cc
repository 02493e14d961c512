// Blocks checked ahead on worker threads: the verdicts and plain texts come
// back oldest first, exactly as one thread opening the blocks in order finds
// them; jobs dropped in flight go without a hang, and the reader
// goes on with new ones; an object dropped with jobs in flight stops.
#include "stream/check_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "crypto/vc4.h"
#include "format/layout.h"
#include "support/one_cpu.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::randomBytes;

struct Block {
  int n = 0;
  Bytes stored;     // 8 + e + 16 bytes
  Bytes keystream;  // e bytes
  Bytes plain;
};

// Blocks of mixed lengths sealed in order under one cipher, with the
// keystream each one took.
std::vector<Block> sealedRun(int count) {
  const Bytes key = randomBytes(16, 21);
  VC4 cipher;
  cipher.setKey(key.data());
  VC4 twin;
  twin.setKey(key.data());
  std::vector<Block> run;
  for (int k = 0; k < count; ++k) {
    Block b;
    b.n = k % 3 == 0 ? kChunkLength : (k * 7919) % kChunkLength;
    const int e = encipheredLength(b.n);
    b.stored = randomBytes(static_cast<std::size_t>(8 + e + kDigestFieldLength), static_cast<std::uint32_t>(k));
    std::memcpy(b.stored.data(), abBlockHeader, 4);
    int pos = 4;
    longToFlat(static_cast<std::uint32_t>(b.n), b.stored.data(), pos);
    b.plain.assign(b.stored.begin() + 8, b.stored.begin() + 8 + b.n);
    sealDataBlock(cipher, b.stored.data(), b.n, 8 + e);
    b.keystream.assign(static_cast<std::size_t>(e), 0);
    twin.encrypt(b.keystream.data(), e);
    run.push_back(std::move(b));
  }
  return run;
}

void fill(CheckAhead::Job* job, const Block& b, std::int64_t at) {
  std::memcpy(job->block, b.stored.data(), b.stored.size());
  std::memcpy(job->keystream, b.keystream.data(), b.keystream.size());
  job->n = b.n;
  job->e = static_cast<int>(b.keystream.size());
  job->at = at;
}

// Fills every vacant job with the next blocks of the run.
void submitAhead(CheckAhead& ahead, const std::vector<Block>& run, std::size_t* next) {
  while (*next < run.size()) {
    CheckAhead::Job* job = ahead.vacant();
    if (job == nullptr) return;
    fill(job, run[*next], static_cast<std::int64_t>(*next));
    ahead.submit();
    ++*next;
  }
}

// Workers with nothing to do look out for the next job awake, one at a
// time, and sleep when none comes; the reader wakes one only when none is
// awake.  The rows pause the reader long enough for every worker to fall
// asleep, and pin every thread to one CPU, where a lookout polls while the
// reader cannot run: either way each job must still be taken.
TEST(CheckAhead, VerdictsComeBackInOrderAsOneThreadFindsThem) {
  struct Row {
    int workers;
    bool oneCpu;
    bool pauses;  // between jobs, now and then
  };
  std::vector<Block> run = sealedRun(40);
  run[7].stored[8 + 100] ^= 1;              // outer hash fails
  run[13].keystream[run[13].n / 2] ^= 4;    // deciphered wrong: inner hash fails
  for (const Row row : {Row{1, false, false}, Row{2, false, false}, Row{5, false, false},
                        Row{3, false, true}, Row{5, true, false}}) {
    SCOPED_TRACE(::testing::Message() << row.workers << " workers" << (row.oneCpu ? ", one CPU" : "")
                                    << (row.pauses ? ", pauses" : ""));
    std::optional<testing::OnOneCpu> one;
    if (row.oneCpu) {
      one.emplace();
      ASSERT_TRUE(one->pinned());
    }
    auto ahead = CheckAhead::start(row.workers);
    ASSERT_TRUE(ahead);
    std::size_t next = 0;
    for (std::size_t k = 0; k < run.size(); ++k) {
      if (row.pauses && k % 8 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      submitAhead(*ahead, run, &next);
      CheckAhead::Job* job = ahead->oldest();
      ASSERT_NE(job, nullptr);
      ASSERT_EQ(job->at, static_cast<std::int64_t>(k));
      const BlockCheck wanted = k == 7 ? BlockCheck::outerMismatch
                                : k == 13 ? BlockCheck::innerMismatch : BlockCheck::ok;
      EXPECT_EQ(job->check, wanted) << k;
      if (wanted == BlockCheck::ok) {
        EXPECT_EQ(Bytes(job->block + 8, job->block + 8 + run[k].n), run[k].plain) << k;
      }
      ahead->retire();
    }
    EXPECT_TRUE(ahead->empty());
    EXPECT_EQ(ahead->oldest(), nullptr);
  }
}

// With a cipher the one worker runs it over the jobs in order, whatever
// their verdicts, and leaves it where one thread opening them all would.
TEST(CheckAhead, WithACipherTheWorkerRunsItOverEveryJobInOrder) {
  std::vector<Block> run = sealedRun(30);
  run[5].stored[8 + 10] ^= 1;  // outer hash fails; still deciphered
  const Bytes key = randomBytes(16, 21);
  VC4 cipher;
  cipher.setKey(key.data());
  VC4 twin;
  twin.setKey(key.data());
  auto ahead = CheckAhead::start(4, &cipher);
  ASSERT_TRUE(ahead);
  EXPECT_TRUE(ahead->runsCipher());
  std::size_t next = 0;
  for (std::size_t k = 0; k < run.size(); ++k) {
    submitAhead(*ahead, run, &next);
    CheckAhead::Job* job = ahead->oldest();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->check, k == 5 ? BlockCheck::outerMismatch : BlockCheck::ok) << k;
    Bytes plain(job->block + 8, job->block + 8 + run[k].n);
    if (k == 5) plain[10] ^= 1;
    EXPECT_EQ(plain, run[k].plain) << k;
    EXPECT_EQ(checkInnerHash(job->block, job->n, job->e), k == 5 ? BlockCheck::innerMismatch : BlockCheck::ok);
    twin.encrypt(Bytes(run[k].keystream.size()).data(), static_cast<int>(run[k].keystream.size()));
    ahead->retire();
  }
  ahead.reset();
  Bytes after(64, 0);
  Bytes expected(64, 0);
  cipher.encrypt(after.data(), 64);
  twin.encrypt(expected.data(), 64);
  EXPECT_EQ(after, expected);
}

TEST(CheckAhead, JobsDroppedInFlightGoAndNewOnesComeBack) {
  const std::vector<Block> run = sealedRun(30);
  auto ahead = CheckAhead::start(2);
  ASSERT_TRUE(ahead);
  for (int round = 0; round < 20; ++round) {
    int submitted = 0;
    while (CheckAhead::Job* job = ahead->vacant()) {
      fill(job, run[static_cast<std::size_t>(submitted)], submitted);
      ahead->submit();
      ++submitted;
    }
    ASSERT_GT(submitted, 2);
    CheckAhead::Job* first = ahead->oldest();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->at, 0);
    EXPECT_EQ(first->check, BlockCheck::ok);
    ahead->retire();
    // The others are anywhere between queued and checked: those no worker
    // took are dropped, those taken come back checked.
    ahead->dropUntaken();
    while (const CheckAhead::Job* taken = ahead->oldest()) {
      EXPECT_EQ(taken->check, BlockCheck::ok);
      ahead->retire();
    }
    EXPECT_TRUE(ahead->empty());
    EXPECT_EQ(ahead->oldest(), nullptr);
  }
  // And the next job is checked afresh, not taken for one dropped.
  CheckAhead::Job* job = ahead->vacant();
  ASSERT_NE(job, nullptr);
  fill(job, run[4], 99);
  job->block[8] ^= 1;
  ahead->submit();
  job = ahead->oldest();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->at, 99);
  EXPECT_EQ(job->check, BlockCheck::outerMismatch);
}

TEST(CheckAhead, DroppedWithJobsInFlightStops) {
  const std::vector<Block> run = sealedRun(12);
  for (int k = 0; k < 20; ++k) {
    auto ahead = CheckAhead::start(3);
    ASSERT_TRUE(ahead);
    int i = 0;
    while (CheckAhead::Job* job = ahead->vacant()) {
      fill(job, run[static_cast<std::size_t>(i % 12)], i);
      ahead->submit();
      ++i;
    }
  }
  SUCCEED();
}

}  // namespace
}  // namespace vexlor
