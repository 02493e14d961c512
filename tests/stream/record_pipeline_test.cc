// The record pipeline through its own interface: records come back in the
// order they went in, sealed or opened exactly as one thread running the
// cipher would do it, over more keystream than its ring holds; the first
// failing record ends the deliveries, and nothing after it is delivered; a
// pipeline dropped with records in flight stops without hanging, also with
// all its threads on one CPU, where polling for keystream finds none.  Without
// workers it is the serial run, and must give the same.  Digest records feed
// the running digests in record order.  Then one encryption in the engine:
// the same container on any number of threads for the same random draws.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/settings.h"
#include "cli/vexlor.h"
#include "crypto/md5.h"
#include "crypto/record_kernels.h"
#include "crypto/sha1.h"
#include "crypto/vc4.h"
#include "crypto/vrg.h"
#include "format/layout.h"
#include "lib/memory_io.h"
#include "stream/data_block.h"
#include "stream/record_pipeline.h"
#include "stream/settings.h"
#include "stream/writer.h"
#include "support/one_cpu.h"
#include "support/temp_dir.h"
#include "support/thread_counts.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::randomBytes;

const Bytes& key() {
  static const Bytes k = randomBytes(16, 5);
  return k;
}

// Data lengths of a run of records: full chunks and odd sizes mixed, about
// 3 MiB in all, so the keystream ring goes round more than twice.
std::vector<int> runLengths() {
  std::vector<int> lengths;
  const Bytes pick = randomBytes(120, 6);
  for (std::size_t k = 0; k < pick.size(); ++k) {
    lengths.push_back(pick[k] % 3 == 0 ? kChunkLength : pick[k] * 117 % (kChunkLength + 1));
  }
  lengths.front() = 0;
  lengths.back() = 1;
  return lengths;
}

// A framed block in the clear: header, data, room for the inner hash,
// filler and EOF field.
Bytes frame(int n, std::uint32_t seed) {
  Bytes block = randomBytes(static_cast<std::size_t>(8 + encipheredLength(n) + kDigestFieldLength), seed);
  std::memcpy(block.data(), abBlockHeader, 4);
  int pos = 4;
  longToFlat(static_cast<std::uint32_t>(n), block.data(), pos);
  return block;
}

// The stored blocks one thread makes of the framed ones.
std::vector<Bytes> sealedOnOneThread(const std::vector<Bytes>& framed, const std::vector<int>& lengths) {
  VC4 cipher;
  cipher.setKey(key().data());
  std::vector<Bytes> sealed = framed;
  for (std::size_t k = 0; k < sealed.size(); ++k) {
    sealDataBlock(cipher, sealed[k].data(), lengths[k], 8 + encipheredLength(lengths[k]));
  }
  return sealed;
}

struct RecordRun {
  std::vector<int> lengths = runLengths();
  std::vector<Bytes> framed;
  std::vector<Bytes> sealed;
  RecordRun() {
    for (std::size_t k = 0; k < lengths.size(); ++k) framed.push_back(frame(lengths[k], static_cast<std::uint32_t>(k)));
    sealed = sealedOnOneThread(framed, lengths);
  }
};

const RecordRun& theRun() {
  static const RecordRun run;
  return run;
}

// No worker: every record is worked on the calling thread as it is
// submitted.  One worker runs the bare cipher itself, and the calling thread
// takes both hashes, two records at a time (the first of each pair waits for
// the second), with the later hashes of two finished records in the same
// pass or at delivery; for the keyless test it takes the outer hash of the
// second and fourth of every five.  From two on a keystream thread feeds
// the workers, which claim records before they are submitted and wait for
// their own.  The workers of every thread count the program is checked on.
const std::vector<int> kWorkerCounts = [] {
  std::vector<int> workers;
  for (const int threads : testing::threadCounts()) workers.push_back(threads - 1);
  return workers;
}();

// The stored blocks the pipeline with `workers` delivers for the run.
std::vector<Bytes> sealedThrough(int workers) {
  const RecordRun& run = theRun();
  VC4 cipher;
  cipher.setKey(key().data());
  std::vector<Bytes> got;
  auto pipeline = RecordPipeline::start(RecordWork::seal, &cipher, workers, [&](PipelineRecord& r) {
    got.emplace_back(r.block, r.block + r.stored);
    return 0;
  });
  EXPECT_TRUE(pipeline);
  if (!pipeline) return got;
  for (std::size_t k = 0; k < run.framed.size(); ++k) {
    PipelineRecord* r = pipeline->next();
    EXPECT_NE(r, nullptr);
    if (r == nullptr) return got;
    std::memcpy(r->block, run.framed[k].data(), run.framed[k].size() - kDigestFieldLength);
    r->n = run.lengths[k];
    r->length = 8 + encipheredLength(r->n);
    pipeline->submit(r);
  }
  EXPECT_EQ(pipeline->finish(), 0);
  return got;
}

TEST(RecordPipeline, SealsInOrderExactlyAsOneThread) {
  const RecordRun& run = theRun();
  for (const int workers : kWorkerCounts) {
    const std::vector<Bytes> got = sealedThrough(workers);
    ASSERT_EQ(got.size(), run.sealed.size()) << workers << " workers";
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k], run.sealed[k]) << "record " << k << ", " << workers << " workers";
    }
  }
}

// All on one CPU, the worker on the lookout for keystream polls while the
// keystream thread cannot run, sees no piece come, and must sleep after all
// (and the others with it) for the run to end, with the same blocks.
TEST(RecordPipeline, OnOneCpuTheLookoutForKeystreamGivesUpAndTheRunEndsAsOnOneThread) {
  testing::OnOneCpu one;
  ASSERT_TRUE(one.pinned());
  const RecordRun& run = theRun();
  for (const int workers : {2, 4, 8}) {
    EXPECT_EQ(sealedThrough(workers), run.sealed) << workers << " workers";
  }
}

// Which record is damaged, how, and what each function must report.
struct Damage {
  const char* what;
  std::size_t record;  // index; the last when beyond the end
  bool storedByte;     // true: a stored byte (outer hash); false: wrong keystream (inner hash)
};

// Opens the run with one record damaged; the deliveries stop at the first
// verdict that is not ok, as a decryption does.  Returns what was delivered.
struct Opened {
  std::vector<Bytes> plain;
  std::vector<BlockCheck> verdicts;
  int result = 0;
};

Opened openRun(RecordWork work, int workers, const Damage* damage) {
  const RecordRun& run = theRun();
  std::vector<Bytes> input = run.sealed;
  std::size_t bad = input.size();
  VC4 cipher;
  Bytes wrongKey = key();
  if (damage != nullptr) {
    bad = damage->record < input.size() ? damage->record : input.size() - 1;
    // A stored byte changed breaks the outer hash; the record sealed under
    // another key keeps a sound outer hash and breaks the inner one.
    if (damage->storedByte) {
      input[bad][8 + static_cast<std::size_t>(run.lengths[bad]) / 2] ^= 0x10;
    } else {
      wrongKey[0] ^= 1;
      VC4 other;
      other.setKey(wrongKey.data());
      Bytes b = run.framed[bad];
      const int length = 8 + encipheredLength(run.lengths[bad]);
      for (std::size_t k = 0; k < bad; ++k) {
        Bytes skip(static_cast<std::size_t>(encipheredLength(run.lengths[k])), 0);
        other.encrypt(skip.data(), static_cast<int>(skip.size()));
      }
      sealDataBlock(other, b.data(), run.lengths[bad], length);
      input[bad] = b;
    }
  }
  cipher.setKey(key().data());
  Opened out;
  auto pipeline = RecordPipeline::start(work, &cipher, workers, [&](PipelineRecord& r) {
    out.verdicts.push_back(r.check);
    out.plain.emplace_back(r.block + 8, r.block + 8 + r.n);
    return r.check == BlockCheck::ok ? 0 : 1;
  });
  EXPECT_TRUE(pipeline);
  if (!pipeline) return out;
  for (const Bytes& stored : input) {
    PipelineRecord* r = pipeline->next();
    if (r == nullptr) break;  // a delivery failed: the reader stops
    std::memcpy(r->block, stored.data(), stored.size());
    int pos = 4;
    r->n = static_cast<std::int32_t>(longFromFlat(r->block, pos));
    r->length = encipheredLength(r->n);
    pipeline->submit(r);
  }
  out.result = pipeline->finish();
  return out;
}

TEST(RecordPipeline, DeliversEveryRecordBeforeTheFirstBadOneAndNothingAfter) {
  const RecordRun& run = theRun();
  const Damage damages[] = {
      {"first record, stored byte", 0, true},
      {"second record, stored byte", 1, true},
      {"middle record, stored byte", 57, true},
      {"middle record opening a pair, stored byte", 56, true},
      {"last record, stored byte", 1000, true},
      {"first record, wrong key", 0, false},
      {"second record, wrong key", 1, false},
      {"middle record, wrong key", 57, false},
      {"middle record opening a pair, wrong key", 56, false},
      {"last record, wrong key", 1000, false},
  };
  for (const int workers : kWorkerCounts) {
    for (const RecordWork work : {RecordWork::open, RecordWork::outerCheck}) {
      const bool keyed = work == RecordWork::open;
      const Opened intact = openRun(work, workers, nullptr);
      EXPECT_EQ(intact.result, 0);
      ASSERT_EQ(intact.verdicts.size(), run.sealed.size());
      if (keyed) {
        for (std::size_t k = 0; k < run.framed.size(); ++k) {
          const Bytes expected(run.framed[k].begin() + 8, run.framed[k].begin() + 8 + run.lengths[k]);
          EXPECT_EQ(intact.plain[k], expected) << "record " << k << ", " << workers << " workers";
        }
      }
      for (const Damage& d : damages) {
        SCOPED_TRACE(std::string(d.what) + ", " + std::to_string(workers) + " workers" +
                     (keyed ? ", keyed" : ", keyless"));
        const std::size_t bad = d.record < run.sealed.size() ? d.record : run.sealed.size() - 1;
        const Opened got = openRun(work, workers, &d);
        if (!keyed && !d.storedByte) {
          // The keyless test cannot see a wrong key.
          EXPECT_EQ(got.result, 0);
          EXPECT_EQ(got.verdicts.size(), run.sealed.size());
          continue;
        }
        EXPECT_EQ(got.result, 1);
        ASSERT_EQ(got.verdicts.size(), bad + 1);
        EXPECT_EQ(got.verdicts.back(), d.storedByte ? BlockCheck::outerMismatch : BlockCheck::innerMismatch);
        for (std::size_t k = 0; k < bad; ++k) {
          EXPECT_EQ(got.verdicts[k], BlockCheck::ok) << "record " << k;
          if (keyed) {
            EXPECT_EQ(got.plain[k], intact.plain[k]) << "record " << k;
          }
        }
      }
    }
  }
}

// Without workers the keyless test holds a record back and checks it
// together with the next one, in one pass: each must still get its own
// verdict, delivered in record order, with nothing after the first bad one,
// wherever the damage falls in a pair, when the last record or the one the
// reader stopped at has no partner, and when the records are filled by the
// pipeline (fillLate) rather than by the caller.  Every worker count must
// give the same.
TEST(RecordPipeline, KeylessRecordsCheckedTwoAtATimeKeepTheirOwnVerdictsInOrder) {
  const RecordRun& run = theRun();
  const struct {
    const char* what;
    std::size_t records;
    std::vector<std::size_t> damaged;
  } cases[] = {
      {"a single record", 1, {}},
      {"a single record, damaged", 1, {0}},
      {"a pair, the first damaged", 2, {0}},
      {"a pair, the second damaged", 2, {1}},
      {"a pair, both damaged", 2, {0, 1}},
      {"an odd count, intact", 7, {}},
      {"an odd count, the last and unpaired damaged", 7, {6}},
      {"the first of a later pair damaged", 7, {4}},
      {"the second of a later pair damaged", 7, {5}},
      {"the second of one pair and the first of the next damaged", 8, {3, 4}},
  };
  for (const auto& c : cases) {
    std::vector<Bytes> input(run.sealed.begin(), run.sealed.begin() + static_cast<std::ptrdiff_t>(c.records));
    for (const std::size_t k : c.damaged) input[k][8 + static_cast<std::size_t>(run.lengths[k]) / 2] ^= 0x10;
    const std::size_t delivers = c.damaged.empty() ? c.records : c.damaged.front() + 1;
    for (const int workers : kWorkerCounts) {
      for (const bool late : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(workers) + " workers" +
                     (late ? ", filled late" : ""));
        std::vector<std::int64_t> order;
        std::vector<BlockCheck> verdicts;
        auto deliver = [&](PipelineRecord& r) {
          order.push_back(r.at);
          verdicts.push_back(r.check);
          return r.check == BlockCheck::ok ? 0 : 1;
        };
        auto pipeline = RecordPipeline::start(RecordWork::outerCheck, nullptr, workers, deliver);
        ASSERT_TRUE(pipeline);
        if (late) {
          pipeline->fillLate([&input](PipelineRecord& r) {
            const Bytes& stored = input[static_cast<std::size_t>(r.at)];
            std::memcpy(r.block + 8, stored.data() + 8, stored.size() - 8);
          });
        }
        for (std::size_t k = 0; k < input.size(); ++k) {
          PipelineRecord* r = pipeline->next();
          if (r == nullptr) break;
          std::memcpy(r->block, input[k].data(), late ? 8 : input[k].size());
          r->n = run.lengths[k];
          r->length = encipheredLength(r->n);
          r->at = static_cast<std::int64_t>(k);
          pipeline->submit(r);
        }
        EXPECT_EQ(pipeline->finish(), c.damaged.empty() ? 0 : 1);
        ASSERT_EQ(order.size(), delivers);
        for (std::size_t k = 0; k < delivers; ++k) {
          EXPECT_EQ(order[k], static_cast<std::int64_t>(k));
          const bool bad = !c.damaged.empty() && k == c.damaged.front();
          EXPECT_EQ(verdicts[k], bad ? BlockCheck::outerMismatch : BlockCheck::ok) << "record " << k;
        }
      }
    }
  }
}

TEST(RecordPipeline, AFailedDeliveryStopsTheReaderAndDroppingItMidRunDoesNotHang) {
  for (const int workers : kWorkerCounts) {
    VC4 cipher;
    cipher.setKey(key().data());
    int delivered = 0;
    auto pipeline = RecordPipeline::start(RecordWork::seal, &cipher, workers, [&](PipelineRecord&) {
      return ++delivered == 3 ? 7 : 0;
    });
    ASSERT_TRUE(pipeline);
    int submitted = 0;
    while (PipelineRecord* r = pipeline->next()) {
      std::memcpy(r->block, frame(kChunkLength, 3).data(), 8 + encipheredLength(kChunkLength));
      r->n = kChunkLength;
      r->length = 8 + encipheredLength(kChunkLength);
      pipeline->submit(r);
      ASSERT_LT(++submitted, 1000) << "the reader was never stopped";
    }
    EXPECT_EQ(pipeline->result(), 7);
    EXPECT_EQ(pipeline->finish(), 7);
    EXPECT_EQ(delivered, 3);

    // Records in flight, keystream running ahead, nobody collecting them.
    auto dropped = RecordPipeline::start(RecordWork::open, &cipher, workers, [](PipelineRecord&) { return 0; });
    ASSERT_TRUE(dropped);
    for (int k = 0; k < RecordPipeline::slotsFor(workers); ++k) {
      PipelineRecord* r = dropped->next();
      ASSERT_NE(r, nullptr);
      r->n = kChunkLength;
      r->length = encipheredLength(kChunkLength);
      dropped->submit(r);
    }
    dropped.reset();
  }
}

// The input cut at odd places into records, with MD5 alone (-c), SHA-1 alone
// (-cs) or both (-C): the digests of the whole input in one piece.  A worker
// that took the records out of order, or a calling thread that hashed a
// record twice or not at all, gives other digests.
TEST(RecordPipeline, DigestRecordsFeedTheDigestsOfTheWholeInputInOrder) {
  const Bytes input = randomBytes(3 * 1024 * 1024 + 17, 9);
  VMD5 md5;
  VSHA1 sha1;
  md5.update(input.data(), static_cast<int>(input.size()));
  sha1.update(input.data(), static_cast<int>(input.size()));
  const Bytes wholeMd5(md5.digest(), md5.digest() + 16);
  const Bytes wholeSha1(sha1.digest(), sha1.digest() + 20);
  const std::vector<int> lengths = runLengths();
  for (const int workers : kWorkerCounts) {
    for (const bool withMd5 : {true, false}) {
      for (const bool withSha1 : {true, false}) {
        if (!withMd5 && !withSha1) continue;
        SCOPED_TRACE(std::to_string(workers) + " workers, MD5 " + std::to_string(withMd5) + ", SHA-1 " +
                     std::to_string(withSha1));
        VMD5 runMd5;
        VSHA1 runSha1;
        const RecordDigests digests{withMd5 ? &runMd5 : nullptr, withSha1 ? &runSha1 : nullptr};
        auto pipeline = RecordPipeline::start(RecordWork::digest, nullptr, workers,
                                              [](PipelineRecord&) { return 0; }, digests);
        ASSERT_TRUE(pipeline);
        std::size_t at = 0;
        for (std::size_t k = 0; at < input.size(); ++k) {
          PipelineRecord* r = pipeline->next();
          ASSERT_NE(r, nullptr);
          const std::size_t cut = static_cast<std::size_t>(lengths[k % lengths.size()]) * 3 % pipeline->capacity();
          r->n = static_cast<std::int32_t>(std::min(cut, input.size() - at));
          std::memcpy(r->block, input.data() + at, static_cast<std::size_t>(r->n));
          at += static_cast<std::size_t>(r->n);
          pipeline->submit(r);
        }
        ASSERT_EQ(pipeline->finish(), 0);
        pipeline.reset();
        if (withMd5) {
          EXPECT_EQ(Bytes(runMd5.digest(), runMd5.digest() + 16), wholeMd5);
        }
        if (withSha1) {
          EXPECT_EQ(Bytes(runSha1.digest(), runSha1.digest() + 20), wholeSha1);
        }
      }
    }
  }
}

TEST(RecordPipeline, LeavesTheCallersSignalMaskAsItWas) {
  sigset_t before;
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  VC4 cipher;
  cipher.setKey(key().data());
  auto pipeline = RecordPipeline::start(RecordWork::seal, &cipher, 2, [](PipelineRecord&) { return 0; });
  ASSERT_TRUE(pipeline);
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGPIPE, SIGCHLD}) {
    EXPECT_EQ(sigismember(&after, s), sigismember(&before, s)) << "signal " << s;
  }
}

// One encryption through the record pipeline from one seed of the random
// generator, on the calling thread and on several: the same container, byte
// for byte, for sizes that end on a chunk and off one.
TEST(RecordPipeline, EncryptionGivesTheSameContainerOnAnyNumberOfThreads) {
  const char* const phrase = "pipeline phrase";
  for (const std::size_t size : {std::size_t{1}, std::size_t{30004}, std::size_t{30005}, std::size_t{2500000}}) {
    const Bytes plain = randomBytes(size, 21);
    std::vector<Bytes> containers;
    for (const int threads : {1, 2, 5}) {
      const char seed[] = "the same draws";
      VRG rg;
      rg.seed(seed, sizeof seed);
      Options options;
      options.iterations = 100;
      options.threads = threads;
      Bytes container;
      VectorSink sink(container);
      Status status;
      std::unique_ptr<Writer> writer = createWriterWithDraws(sink, phrase, options, rg, &status);
      ASSERT_TRUE(writer) << status.message();
      ASSERT_TRUE(writer->write(plain.data(), plain.size()).ok());
      ASSERT_TRUE(writer->finish().ok()) << threads << " threads, " << size << " bytes";
      containers.push_back(container);
    }
    for (std::size_t k = 1; k < containers.size(); ++k) {
      EXPECT_EQ(containers[k], containers[0]) << size << " bytes, run " << k;
    }
  }
}

}  // namespace
}  // namespace vexlor
