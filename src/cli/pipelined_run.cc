// The data blocks of an encryption, a decryption or a test, through the one
// record loop (RecordPipeline), on the calling thread alone or with workers.
//
// This thread reads the input, applies the checks and draws the filler and
// EOF fields in record order whatever the thread count, so the containers
// are the same for the same random draws.  What a check here finds wrong is
// reported only after every record before it was delivered, and only if none
// of them failed: the first failure in record order is the one the user
// sees, and nothing after it is written.  The keyless test of a file is the
// one run where this thread reads only the block headers: the records are
// read by the threads that check them (testRecordsAt()).

#include <algorithm>

#include "cli/run_state.h"
#include "cli/vexlor.h"
#include "platform/env.h"
#include "stream/data_block.h"
#include "stream/record_pipeline.h"
#include "stream/shared_input.h"
#include "stream/run_log.h"

namespace vexlor {
namespace {

// The keyless test of a file read at offsets: each worker reads and hashes
// its own records and the calling thread only reads the 8 bytes of each
// block header, so the threads follow the cores up to twelve.  The cap was
// measured when the slots kept two records for each worker; with the 48
// records the keyless test now keeps in flight, twelve threads still find
// four each.
constexpr int kTestThreadsReadingAtOffsets = 12;
// On two CPUs a third thread: two workers hash every record, two at a time
// where they can, while this one, which only reads the block headers, mostly
// sleeps; that took 0.61 x the time of one worker sharing the hashing with
// this thread (15 pairs; 0.97 x before the workers took records in pairs).
int testThreadsReadingAtOffsets(int cpus) {
  if (cpus == 2) return 3;
  return std::min(cpus, kTestThreadsReadingAtOffsets);
}

// A delivery's way of saying that the run ended well before its input did
// (bytes after the last block).
constexpr int kEndedWell = -2;

// The input's transfers with two workers or more: a few system calls for a
// large file, and the workers get whole batches of records at once.  With
// one worker the calling thread hashes every record it reads, and the
// smaller transfers of the input's own buffer, which stays in the core's
// cache, measured faster.
constexpr std::size_t kInputTransfer = 1 << 20;

// Text a terminal shows as it is: no control character but the usual line
// and page ones, so that no byte of the plain text can drive the terminal.
bool showsAsText(const std::uint8_t* p, int n) {
  for (int k = 0; k < n; ++k) {
    const std::uint8_t c = p[k];
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\b') || c == 0x7F) {
      return false;
    }
  }
  return true;
}

// Without threads to be had the run goes on without workers, as it would on
// one thread.
std::unique_ptr<RecordPipeline> startPipeline(RecordWork work, VSymmetricCipher* cipher, int workers,
                                              RecordPipeline::Deliver deliver) {
  if (workers > 0) {
    if (auto pipeline = RecordPipeline::start(work, cipher, workers, deliver)) return pipeline;
  }
  return RecordPipeline::start(work, cipher, 0, std::move(deliver));
}

// A record's input is read here in one call; with no input opened (as
// Records::readBuffer()) there is none.
std::int32_t readInput(Records& records, std::uint8_t* to, int length) {
  return records.source ? records.source->read(to, length) : 0;
}

// The input file of a keyless test with workers, to be read at offsets from
// `*offset` on; null for a stream.  On one thread the source's buffered
// reading costs less than a system call for each block header (measured).
ReadableFile* fileAtOffsets(Records& records, std::int64_t* offset) {
  return records.source ? records.source->fileAt(offset) : nullptr;
}

// The run's result from a delivery's.
int runResult(int delivered) { return delivered == kEndedWell ? 0 : delivered; }

// The input ended after every block read was delivered; `complete` when the
// last one carried the EOF flag, or the keyless test, which cannot see it.
int endOfInput(const Settings& settings, bool complete) {
  if (complete) {
    logLine(settings, "\nend of file detected - ok");
    return 0;
  }
  say(settings, "ERROR: encrypted file got truncated - no EOF flag found\n");
  return 1;
}

}  // namespace

int Vexlor::deliverPlainText(const std::uint8_t* data, std::int32_t n) {
  if (records.terminalOutput && !showsAsText(data, n)) {
    say(settings, "error: the plain text is binary; redirect standard output to a file or a pipe\n");
    return 1;
  }
  // 1 after a failed write.
  return writeBuffer(data, n);
}

// threads:N gives the run N threads, the calling thread and N - 1 workers
// (for a keyed run from three on, one more runs the keystream); 0 takes as
// many as `threadsFor` gives for the CPUs the process may use.  One thread
// is the pipeline without workers.
int Vexlor::workersUpTo(int (*threadsFor)(int cpus)) const {
  int threads = settings.threads;
  if (threads == 0) threads = threadsFor(runEnv(settings)->usableCpus());
  return threads <= 1 ? 0 : threads - 1;
}

// With one worker the calling thread shares the record work; with more it
// reads, writes and reports.
int Vexlor::pipelineWorkers() const {
  if (recovers(settings.function) || !records.source) return 0;
  if (needsPhrase(settings.function)) return workersUpTo(RecordPipeline::keyedThreadsFor);
  return workersUpTo(RecordPipeline::keylessThreadsFor);
}

int Vexlor::recoveryWorkers() const {
  if (!records.source) return 0;
  // The walk decides on the calling thread and draws the keystream in order
  // from a thread of its own, as a keyed run does.
  return workersUpTo(RecordPipeline::keyedThreadsFor);
}

int Vexlor::sealRecords(RunState& run) {
  const int workers = pipelineWorkers();
  auto deliver = [this, &run](PipelineRecord& record) {
    log("process %d bytes", record.n);
    if (record.gap != 0) log("filled %d gap.", record.gap);
    run.total += record.n;
    if (records.writeBuffer(record.block, record.stored) != 0) return 1;
    reportProgress(run);
    return 0;
  };
  const auto pipeline = startPipeline(RecordWork::seal, cipher(), workers, std::move(deliver));
  if (workers > 1) records.source->widenTransfers(kInputTransfer);
  long long read = 0;  // the input bytes read, ahead of run.total
  for (bool last = false; !last;) {
    PipelineRecord* record = pipeline->next();
    if (record == nullptr) return pipeline->result();
    const std::int32_t n = readInput(records, record->block + 8, kChunkLength);
    if (const int fault = chunkFault(&read, n, &last)) {
      if (const int r = pipeline->finish()) return r;
      return reportChunkFault(fault);
    }
    record->n = n > 0 ? n : 0;
    record->last = last;
    record->length = frameDataBlock(record->block, record->n, last, *rg(), &record->gap);
    pipeline->submit(record);
  }
  return pipeline->finish();
}

int Vexlor::openRecords(RunState& run) {
  std::int64_t offset = 0;
  const bool outerWithWorkers = isOuterTest(settings.function) && workersUpTo(testThreadsReadingAtOffsets) > 0;
  if (ReadableFile* file = outerWithWorkers ? fileAtOffsets(records, &offset) : nullptr) {
    return testRecordsAt(run, *file, offset);
  }
  const int workers = pipelineWorkers();
  const bool outer = isOuterTest(settings.function);
  bool eofSeen = false;  // a delivered block carried the EOF flag
  auto deliver = [this, &run, &eofSeen, outer](PipelineRecord& record) {
    if (eofSeen) {
      say(settings, "superfluous data attached to file - ignoring\n");
      return kEndedWell;
    }
    run.total += record.n;
    if (reportBlockCheck(record.check, !outer, settings) != 0) return 1;
    eofSeen = eofSeen || record.last;
    if (deliversPlainText(settings.function)) {
      if (const int r = deliverPlainText(record.block + 8, record.n)) return r;
    }
    reportProgress(run);
    return 0;
  };
  const RecordWork work = outer ? RecordWork::outerCheck : RecordWork::open;
  const auto pipeline = startPipeline(work, cipher(), workers, std::move(deliver));

  // Delivers what is in flight; then, unless that ended the run, the
  // verdict on the bytes read after it.  Bytes that follow the last block
  // end the run well whatever they hold.
  auto settle = [&](auto verdict) {
    if (const int r = pipeline->finish()) return runResult(r);
    if (eofSeen) {
      say(settings, "superfluous data attached to file - ignoring\n");
      return 0;
    }
    return verdict();
  };
  if (workers > 1) records.source->widenTransfers(kInputTransfer);
  for (;;) {
    PipelineRecord* record = pipeline->next();
    if (record == nullptr) return runResult(pipeline->result());
    const std::int32_t got = readInput(records, record->block, 8);
    if (got <= 0) {
      if (const int r = pipeline->finish()) return runResult(r);
      return endOfInput(settings, eofSeen || outer);
    }
    std::int32_t n = 0;
    if (const int fault = blockHeaderFault(record->block, got, &n)) {
      return settle([&] { return reportBlockHeaderFault(record->block, got, fault, settings); });
    }
    const int e = encipheredLength(n);
    if (readInput(records, record->block + 8, e + kDigestFieldLength) < e + kDigestFieldLength) {
      return settle([&] { return reportIncompleteBlock(settings); });
    }
    record->n = n;
    record->length = e;
    pipeline->submit(record);
  }
}

// As openRecords() for the keyless test, which sees no EOF flag and
// delivers no plain text; a record whose stored block the input cuts short
// is reported when its turn for delivery comes, as the reading thread
// would have found it there.
int Vexlor::testRecordsAt(RunState& run, ReadableFile& file, std::int64_t offset) {
  SharedInput input(file);
  auto deliver = [this, &run](PipelineRecord& record) {
    if (record.cut) return reportIncompleteBlock(settings);
    run.total += record.n;
    if (reportBlockCheck(record.check, false, settings) != 0) return 1;
    reportProgress(run);
    return 0;
  };
  const auto pipeline = startPipeline(RecordWork::outerCheck, nullptr,
                                      workersUpTo(testThreadsReadingAtOffsets), std::move(deliver));
  pipeline->fillLate([&input](PipelineRecord& record) {
    const int want = record.length + kDigestFieldLength;
    record.cut = input.read(record.block + 8, want, record.at + 8) < want;
  });
  for (;;) {
    PipelineRecord* record = pipeline->next();
    if (record == nullptr) return pipeline->result();
    const std::int32_t got = input.read(record->block, 8, offset);
    if (got <= 0) {
      if (const int r = pipeline->finish()) return r;
      return endOfInput(settings, true);
    }
    std::int32_t n = 0;
    if (const int fault = blockHeaderFault(record->block, got, &n)) {
      if (const int r = pipeline->finish()) return r;
      return reportBlockHeaderFault(record->block, got, fault, settings);
    }
    record->n = n;
    record->length = encipheredLength(n);
    record->at = offset;
    offset += 8 + record->length + kDigestFieldLength;
    pipeline->submit(record);
  }
}

}  // namespace vexlor
