// The Writer: plain bytes collect in the record being assembled; a full
// record is framed and handed to the record pipeline only when the next byte
// comes, since the last block of a container carries the EOF flag and a
// writer cannot know it is the last before finish().  That is how the
// program reads its input a chunk ahead, so both write the same blocks; the
// filler and EOF fields are drawn here, in record order, so the container is
// the same for every thread count.
#include "stream/writer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "crypto/secure_zero.h"
#include "format/layout.h"
#include "platform/secure_memory.h"
#include "stream/container_header.h"
#include "stream/data_block.h"
#include "stream/file_header.h"
#include "stream/key_setup.h"
#include "stream/record_pipeline.h"
#include "stream/records.h"
#include "stream/result_code.h"
#include "stream/run_context.h"
#include "stream/vrnd_record.h"

namespace vexlor {
namespace {

// Passes the records to the caller's sink and keeps its Status.  A failure
// answers the code that Records::writeBuffer() hands back without a
// message of its own: the message is the caller's.
class CallerSink : public RecordSink {
 public:
  explicit CallerSink(Sink& sink) : sink_(sink) {}
  int write(const std::uint8_t* data, int length) override {
    status_ = sink_.write(data, static_cast<std::size_t>(length));
    return status_.ok() ? 0 : resultMemoryOutputFull;
  }
  const Status& status() const { return status_; }

 private:
  Sink& sink_;
  Status status_;
};

class StreamWriter final : public Writer {
 public:
  StreamWriter(Sink& sink, const Options& options, VRG& rg);
  ~StreamWriter() override;
  Status start(Phrase phrase, const std::string& storedExt, std::uint32_t iterations);
  Status write(const void* data, std::size_t size) override;
  Status finish() override;
  std::int64_t plainBytes() const override { return plain_; }

 private:
  Status keyPhase1(Phrase phrase, std::int32_t* iterations);
  Status writeVrnd();
  Status startRecords();
  int deliver(const PipelineRecord& record);
  Status sealHeld(bool last);
  Status flush();
  Status writeFailed();
  Status fail(Status status);

  RunContext run_;
  const int workers_;
  Sink& caller_;
  CallerSink* sink_ = nullptr;  // owned by records_
  VRG& rg_;
  LockedSecrets secrets_;
  std::unique_ptr<VSymmetricCipher> cipher_;
  // The records on locked pages of their own: outBuf holds plain text.
  LockedBlock recordsBlock_{sizeof(Records)};
  Records* records_ = nullptr;
  ContainerHeader header_;
  std::unique_ptr<RecordPipeline> pipeline_;
  PipelineRecord* held_ = nullptr;  // the record being assembled
  std::int64_t plain_ = 0;
  std::int64_t delivered_ = 0;  // plain bytes of the blocks in the sink
  Status sticky_;
  bool finished_ = false;
};

StreamWriter::StreamWriter(Sink& sink, const Options& options, VRG& rg)
    : run_(options), workers_(keyedRecordWorkers(options)), caller_(sink), rg_(rg) {}

StreamWriter::~StreamWriter() {
  // The pipeline's threads use the cipher and deliver here: they stop first.
  pipeline_.reset();
  if (records_ == nullptr) return;
  records_->reset();
  records_->~Records();
}

Status StreamWriter::fail(Status status) {
  if (sticky_.ok()) sticky_ = status;
  return status;
}

Status StreamWriter::writeFailed() {
  return fail(sink_->status().ok() ? Status(Code::io, "can't write the container") : sink_->status());
}

Status StreamWriter::flush() {
  return records_->writeBuffer() == 0 ? Status::Ok() : writeFailed();
}

Status StreamWriter::keyPhase1(Phrase phrase, std::int32_t* iterations) {
  IterationPlan plan = encryptionPlan(static_cast<std::int32_t>(*iterations), 0);
  Phase1Input input;
  input.phrase = reinterpret_cast<const std::uint8_t*>(phrase.data());
  input.phraseLength = phrase.size();
  input.salt = header_.salt;
  input.saltLength = header_.saltLen;
  if (input.phraseLength > longestSaltedPhrase(input.saltLength)) {
    return Status(Code::badArgument, "the pass phrase is too long, at most " +
                                         std::to_string(longestSaltedPhrase(input.saltLength)) +
                                         " characters are allowed");
  }
  rg_.getRandomData(header_.salt, header_.saltLen);
  if (setupPhase1Key(run_.settings(), input, &plan, *secrets_.get(), *cipher_) != 0) {
    return Status(Code::badArgument, "cannot setup keys");
  }
  *iterations = plan.iterations;
  return Status::Ok();
}

Status StreamWriter::writeVrnd() {
  std::uint8_t material[kPhase2MaterialLength];
  rg_.getRandomData(material, sizeof material);
  Status status = writeVrndRecord(*records_, cipher_.get(), material) == 0 ? Status::Ok() : writeFailed();
  if (status.ok() &&
      setupPhase2Key(run_.settings(), material, sizeof material, *secrets_.get(), *cipher_) != 0) {
    status = Status(Code::badArgument, "cannot setup phase2 keys");
  }
  secureZero(material, sizeof material);
  return status;
}

Status StreamWriter::start(Phrase phrase, const std::string& storedExt, std::uint32_t iterations) {
  if (phrase.empty()) return Status(Code::badArgument, "no pass phrase");
  if (iterations > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return Status(Code::badArgument, "the iteration count is out of range");
  }
  // Readers accept header bodies of at most 30004 bytes.
  if (12 + header_.saltLen + storedExt.size() > static_cast<std::size_t>(kMaxHeaderLength)) {
    return Status(Code::badArgument, "the file name extension is too long to be stored");
  }
  cipher_ = makeCipher(algorithmVc4);
  if (secrets_.get() == nullptr || recordsBlock_.data() == nullptr) return outOfMemory();
  records_ = new (recordsBlock_.data()) Records();
  auto sink = std::make_unique<CallerSink>(caller_);
  sink_ = sink.get();
  records_->sink = std::move(sink);
  std::int32_t count = static_cast<std::int32_t>(iterations);
  if (Status s = keyPhase1(phrase, &count); !s.ok()) return s;
  putFileHeader(*records_, header_, algorithmVc4, count, storedExt);
  if (Status s = flush(); !s.ok()) return s;
  if (Status s = writeVrnd(); !s.ok()) return s;
  return startRecords();
}

Status StreamWriter::startRecords() {
  auto deliverHere = [this](PipelineRecord& record) { return deliver(record); };
  if (workers_ > 0) pipeline_ = RecordPipeline::start(RecordWork::seal, cipher_.get(), workers_, deliverHere);
  // Without threads to be had the calling thread does the work.
  if (!pipeline_) pipeline_ = RecordPipeline::start(RecordWork::seal, cipher_.get(), 0, deliverHere);
  if (!pipeline_) return outOfMemory();
  held_ = pipeline_->next();
  return Status::Ok();
}

// On the calling thread, in record order.
int StreamWriter::deliver(const PipelineRecord& record) {
  if (sink_->write(record.block, record.stored) != 0) return resultMemoryOutputFull;
  delivered_ += record.n;
  run_.reporter().progress(delivered_, -1);
  return 0;
}

Status StreamWriter::sealHeld(bool last) {
  held_->last = last;
  held_->length = frameDataBlock(held_->block, held_->n, last, rg_, &held_->gap);
  pipeline_->submit(held_);
  held_ = last ? nullptr : pipeline_->next();
  const bool delivered = last ? pipeline_->finish() == 0 : held_ != nullptr;
  return delivered ? Status::Ok() : writeFailed();
}

Status StreamWriter::write(const void* data, std::size_t size) {
  if (!sticky_.ok()) return sticky_;
  if (finished_) return Status(Code::state, "the writer has finished");
  if (size != 0 && data == nullptr) return Status(Code::badArgument, "no data");
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size != 0) {
    if (held_->n == kChunkLength) {
      if (Status s = sealHeld(false); !s.ok()) return s;
    }
    const std::size_t room = static_cast<std::size_t>(kChunkLength - held_->n);
    const std::size_t take = std::min(room, size);
    std::memcpy(held_->block + kBlockDataOffset + held_->n, bytes, take);
    held_->n += static_cast<std::int32_t>(take);
    plain_ += static_cast<std::int64_t>(take);
    bytes += take;
    size -= take;
  }
  return Status::Ok();
}

Status StreamWriter::finish() {
  if (!sticky_.ok()) return sticky_;
  if (finished_) return Status(Code::state, "the writer has finished");
  finished_ = true;
  return sealHeld(true);
}

}  // namespace

std::unique_ptr<Writer> createWriterWithDraws(Sink& sink, Phrase phrase, const Options& options,
                                              VRG& rg, Status* status) {
  auto writer = std::make_unique<StreamWriter>(sink, options, rg);
  Status started = writer->start(phrase, options.storedExtension, options.iterations);
  if (status != nullptr) *status = started;
  if (!started.ok()) writer.reset();
  return writer;
}

std::unique_ptr<Writer> Writer::create(Sink& sink, Phrase phrase, const Options& options,
                                       Status* status) {
  // Each writer draws from a generator of its own, seeded as the program
  // seeds its own: a writer shares no state with another.
  struct SeededWriter final : Writer {
    std::unique_ptr<VRG> rg;
    std::unique_ptr<Writer> inner;
    Status write(const void* data, std::size_t size) override { return inner->write(data, size); }
    Status finish() override { return inner->finish(); }
    std::int64_t plainBytes() const override { return inner->plainBytes(); }
  };
  auto seeded = std::make_unique<SeededWriter>();
  seeded->rg = std::make_unique<VRG>(options.env);
  seeded->rg->seed();
  seeded->inner = createWriterWithDraws(sink, phrase, options, *seeded->rg, status);
  if (!seeded->inner) return nullptr;
  return seeded;
}

Writer::~Writer() = default;

std::size_t storedDataBlockLength(std::int32_t n) {
  return static_cast<std::size_t>(storedBlockLength(encipheredLength(n)));
}

std::size_t containerHeadLength(std::size_t extensionLength) {
  // Magic, probe, body length, body (version, algorithm, iterations, salt
  // length, salt, extension length, extension), digest; the VRND record.
  const std::size_t body = 2 + 2 + 4 + 2 + kSaltLength + 2 + extensionLength;
  return 8 + 4 + 4 + body + kDigestFieldLength + kVrndStoredLength;
}

std::size_t containerBlocksLength(std::uint64_t plain) {
  const std::uint64_t full = plain == 0 ? 0 : (plain - 1) / kChunkLength;
  const auto rest = static_cast<std::int32_t>(plain == 0 ? 0 : (plain - 1) % kChunkLength + 1);
  const std::uint64_t each = storedDataBlockLength(kChunkLength);
  if (full > (std::numeric_limits<std::size_t>::max() - storedDataBlockLength(rest)) / each) return 0;
  return static_cast<std::size_t>(full * each) + storedDataBlockLength(rest);
}

std::int32_t heldBack(std::int64_t plainBytes) {
  if (plainBytes <= 0) return 0;
  return static_cast<std::int32_t>((plainBytes - 1) % kChunkLength + 1);
}

}  // namespace vexlor
