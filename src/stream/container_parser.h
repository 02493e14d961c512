// The reading side of a container as a parser fed whole units: the start of
// the file header (magic, probe, body length), its body and digest, the
// VRND record, and for each data block its header and then the rest of it.
// wants() tells how many bytes make the next unit; the caller gathers them,
// from a Source it pulls (the Reader) or from pieces pushed to it (the C
// decryptor), and hands them over with take().  The plain text of a block
// is released only once both of its digests passed.  The blocks are checked
// on the record pipeline, with the options' threads: with workers several
// are in flight, and a fault found behind them (or the input's end) waits
// until they are delivered, one at a time as the caller takes their plain
// text (settling() and settleOne()), so that the first fault in the input is
// the one reported.  Never prints: every fault is a Status with the
// program's text for it.
#ifndef VEXLOR_STREAM_CONTAINER_PARSER_H_
#define VEXLOR_STREAM_CONTAINER_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "crypto/symmetric_cipher.h"
#include "format/file_header_codec.h"
#include "platform/secure_memory.h"
#include "stream/container_header.h"
#include "stream/record_pipeline.h"
#include "stream/run_context.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {

class ContainerParser {
 public:
  // `keyed`: decipher with `phrase` and check every digest; otherwise the
  // keyless test, which checks the outer digests only and, unable to see
  // the EOF flags, accepts an end after any whole block.
  ContainerParser(const Options& options, Phrase phrase, bool keyed);
  ~ContainerParser();
  ContainerParser(const ContainerParser&) = delete;
  ContainerParser& operator=(const ContainerParser&) = delete;

  // Out of memory when the locked buffers could not be had.
  Status ready() const;
  // Bytes the next unit needs; 0 once the container ended or failed.
  std::size_t wants() const;
  // Where to gather them: room for wants() bytes.
  std::uint8_t* unit();
  // The wants() bytes at unit() are there.
  Status take();
  // The input ended with `got` bytes (fewer than wants()) at unit().
  Status end(std::size_t got);
  // The verified plain text not yet taken by the caller.
  std::size_t available() const { return plainEnd_ - plainBegin_; }
  std::size_t copyOut(void* out, std::size_t capacity);
  // The input's verdict is known but blocks before it are still in flight:
  // settleOne() delivers the next of them, or passes the verdict.
  bool settling() const { return settling_; }
  Status settleOne();
  // Ok once the last block verified and the input ended behind it.
  bool complete() const { return state_ == State::done; }
  // The file header and the VRND record were read and, when keyed, the
  // pass phrase proved.
  bool inBlocks() const;
  const Status& status() const { return sticky_; }
  const std::string& storedExtension() const { return extension_; }

 private:
  enum class State { start, body, vrnd, blockHeader, blockRest, trailer, done, failed };
  std::uint8_t* buffer();
  Status takeStart();
  Status failHeader(HeaderFault fault, const HeaderFields& fields);
  Status takeBody();
  Status keyPhase1();
  Status takeVrnd();
  Status takeBlockHeader();
  Status takeBlockRest();
  Status startRecords();
  Status nextRecord();
  int deliver(const PipelineRecord& record);
  // What the input said after the blocks submitted: Ok for an end after a
  // whole block, else the fault; told once they are all delivered.
  Status settle(Status verdict);
  Status pass(const Status& verdict);
  void wipePlain();
  Status fail(Code code, std::string message);

  RunContext run_;
  bool keyed_;
  LockedSecrets secrets_;
  LockedBlock phrase_;
  std::size_t phraseLength_;
  LockedBlock buffer_;  // one unit of the file header or the VRND record
  std::unique_ptr<VSymmetricCipher> cipher_;
  const int workers_;
  // Stopped before the cipher it runs goes.
  std::unique_ptr<RecordPipeline> pipeline_;
  PipelineRecord* filling_ = nullptr;  // the block being gathered
  bool eofSeen_ = false;               // a delivered block carried the EOF flag
  bool settling_ = false;
  Status verdict_;
  ContainerHeader header_;
  std::string extension_;
  State state_ = State::start;
  std::int32_t bodyLength_ = 0;
  std::int32_t blockLength_ = 0;  // data length of the block being read
  std::uint8_t* plain_ = nullptr;  // the record delivered, its plain text not all taken
  std::int32_t plainLength_ = 0;   // its data length
  std::size_t plainBegin_ = 0;
  std::size_t plainEnd_ = 0;
  std::int64_t verified_ = 0;  // data bytes of the blocks checked so far
  Status sticky_;
};

}  // namespace vexlor

#endif  // VEXLOR_STREAM_CONTAINER_PARSER_H_
