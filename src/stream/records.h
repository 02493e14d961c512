// Records: the two record buffers of a run and the ends they connect, a
// source the input bytes come from and a sink the output bytes go to.
//
// Records are assembled in outBuf and flushed whole with writeBuffer(); they
// are read into inBuf at an offset with readBuffer().  Whether the bytes come
// from a file or a caller's source, and whether they go to a file, a
// caller's sink or nowhere, is the source's and the sink's business; the
// pipelines see only these operations.
//
// Ownership: Records owns its source and sink.
#ifndef VEXLOR_STREAM_RECORDS_H_
#define VEXLOR_STREAM_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "format/layout.h"
#include "platform/env.h"

namespace vexlor {

struct RunOptions;

class OutputFile;

// Where the input bytes come from.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // Up to `length` bytes to `dest`; fewer only at the end of the input.
  // Returns the count; 0 at the end.
  virtual std::int32_t read(std::uint8_t* dest, int length) = 0;
  // What fstat() tells of an input file; false for any other source.
  virtual bool info(FileInfo* out) { (void)out; return false; }
  // Back to the first byte, where that is possible without reading again.
  virtual bool rewind() { return false; }
  // True when no byte is left; may read ahead to know it.
  virtual bool atEnd() = 0;
  // A read failed: what was read may not be all there is.
  virtual bool failed() const { return false; }
  // Why it failed: the errno value of the failed read, 0 when unknown.
  virtual int error() const { return 0; }
  // From now on the source is read in transfers of at least `bytes` where
  // it reads ahead at all, and never rewound.
  virtual void widenTransfers(std::size_t bytes) { (void)bytes; }
  // An input file that may be read at offsets (ReadableFile::readAt), by
  // several threads at once, and in `*next` the offset of the first byte
  // read() has not handed out; null for any other source, and after a read
  // failed.  Reading the file so does not move this source on.
  virtual ReadableFile* fileAt(std::int64_t* next) {
    (void)next;
    return nullptr;
  }
};

// Where the output bytes go: an output file (OutputFile), a caller's sink,
// or nowhere.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // Takes all `length` bytes or fails: resultFailed (a write error; errno
  // says why) or resultMemoryOutputFull (the caller's sink refused them and
  // keeps why).
  virtual int write(const std::uint8_t* data, int length) = 0;
  // Everything written has left the program; resultFailed if it could not.
  virtual int finish() { return 0; }
};

// An input file read in transfers of 128 KiB (widenTransfers() sets more);
// a request of a transfer or more is read straight into the caller's memory.  Until rewind() is called or the
// first 128 KiB have been read, it reads no more than is asked for and keeps
// what it read, so that the scan can look at the first bytes and hand the
// whole input to the pipeline without reading any byte before its time.
class FileSource : public RecordSource {
 public:
  explicit FileSource(std::unique_ptr<ReadableFile> file);
  // Wipes the transfer buffer: it held plain text when the input was one.
  ~FileSource() override;
  std::int32_t read(std::uint8_t* dest, int length) override;
  bool info(FileInfo* out) override { return file_->info(out); }
  bool rewind() override;
  bool atEnd() override;
  bool failed() const override { return failed_; }
  int error() const override { return error_; }
  void widenTransfers(std::size_t bytes) override;
  ReadableFile* fileAt(std::int64_t* next) override;

 private:
  bool readAhead(std::size_t wanted);
  // Notes the end of the input, or a failed read when `got` is negative.
  void stopAt(long got);

  std::unique_ptr<ReadableFile> file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;    // next unread byte in buffer_
  std::size_t end_ = 0;      // bytes held in buffer_
  std::int64_t handedOut_ = 0;  // bytes read() gave since the first or a rewind
  bool holdingHead_ = true;  // buffer_ holds every byte read so far
  bool atEnd_ = false;
  bool failed_ = false;
  int error_ = 0;
};

// Takes everything and keeps nothing: the test and digest runs.
class NullSink : public RecordSink {
 public:
  int write(const std::uint8_t*, int) override { return 0; }
};

struct Records {
  std::uint8_t inBuf[kRecordBufferLength] = {};
  std::uint8_t outBuf[kRecordBufferLength] = {};
  int outLen = 0;
  std::int64_t infileSize = 0;  // the input's size
  bool sizeKnown = true;        // false for a stream: its end shows only when it comes
  unsigned infileMode = 0666;   // the input file's permission bits
  std::unique_ptr<RecordSource> source;  // null until the input is opened
  std::unique_ptr<RecordSink> sink;      // null until the output is opened
  bool terminalOutput = false;   // the sink is standard output on a terminal
  OutputFile* file = nullptr;    // the sink, when it is an output file
  // Where a write error is told: the run's settings (their reporter); not
  // owned, kept by reset().  Null: nobody is told.
  const RunOptions* settings = nullptr;

  // pos -1 appends at outLen; any other value patches outBuf at that offset.
  void putBytes(const void* data, int length, int pos = -1);
  void putShort(std::uint32_t value, int pos = -1);
  void putLong(std::uint32_t value, int pos = -1);
  // Writes the record in outBuf (data null) and empties outBuf, or writes a
  // range.  0 success, resultFailed after reportWriteError() (also without
  // any output open), resultMemoryOutputFull.
  int writeBuffer(const void* data = nullptr, int length = 0);
  // Reads up to `length` bytes to inBuf + offset; 0 when none are left.
  std::int32_t readBuffer(int length, int offset);
  // Reads up to `count` items of `size` bytes to `dest`; returns the items
  // read.
  int freadmem(void* dest, int size, int count);
  std::int32_t getLong(int offset) const;

  // Closes both ends and wipes both buffers.
  void reset();
};

// The line for an output that could not be written, "WRITE ERROR - " and
// the cause, told by the errno value `error`: a full disk (and an unknown
// cause, 0) "probably disk full", a broken pipe, a file-size limit, or the
// system's reason for anything else.
void reportWriteError(const RunOptions& settings, int error);

}  // namespace vexlor

#endif  // VEXLOR_STREAM_RECORDS_H_
