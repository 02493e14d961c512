// The digest runs (-c, -cs, -C): the input, chunk by chunk as an encryption
// would read it, through the digests the report prints, as one more kind of
// work of the record loop (RecordWork::digest): no cipher, header or record.
//
// On one CPU the chunks are hashed as they are read.  With a second CPU the
// calling thread reads records of several chunks and one worker hashes
// them: for -C the worker takes MD5, the long serial chain, and the calling
// thread does SHA-1 beside the reading; for -c and -cs the worker does the
// one digest and the calling thread only reads.  The calling thread alone
// reads, counts, prints and decides, so messages, progress and errors are
// those of the one-thread loop.
#include <cstdint>

#include "cli/run_state.h"
#include "cli/vexlor.h"
#include "platform/env.h"
#include "stream/record_pipeline.h"

namespace vexlor {
namespace {

RecordDigests digestsFor(RunState& run, Function function) {
  // -cs prints only the SHA-1; feeding MD5 as well would triple its time.
  if (digestsFed(function) == Digest::sha1) return {nullptr, &run.sha1};
  if (digestsFed(function) == Digest::both) return {&run.md5, &run.sha1};
  return {&run.md5, nullptr};
}

}  // namespace

// A worker pays for itself only beside a second CPU.
int Vexlor::digestWorkers() const {
  if (settings.threads == 1 || !records.source) return 0;
  return runEnv(settings)->usableCpus() >= 2 ? 1 : 0;
}

int Vexlor::hashInput(RunState& run) {
  const RecordDigests digests = digestsFor(run, settings.function);
  const auto nothingToDeliver = [](PipelineRecord&) { return 0; };
  auto pipeline = RecordPipeline::start(RecordWork::digest, nullptr, digestWorkers(), nothingToDeliver, digests);
  if (!pipeline) pipeline = RecordPipeline::start(RecordWork::digest, nullptr, 0, nothingToDeliver, digests);
  for (bool last = false; !last;) {
    PipelineRecord* record = pipeline->next();
    if (record == nullptr) return pipeline->result();
    int length = 0;
    while (!last && length + kChunkLength <= pipeline->capacity()) {
      const std::int32_t n = records.source ? records.source->read(record->block + length, kChunkLength) : 0;
      if (const int r = checkChunk(run, n, &last)) return r;
      log("process %d bytes", n);
      if (n > 0) length += n;
      reportProgress(run);
    }
    record->n = length;
    pipeline->submit(record);
  }
  return pipeline->finish();
}

}  // namespace vexlor
