// Record buffers, and the sources and sinks behind them.
#include "stream/records.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "crypto/secure_zero.h"
#include "stream/result_code.h"
#include "stream/run_log.h"

namespace vexlor {
namespace {

// One transfer from an input file into the buffer: large enough that the
// system calls cost little beside the records, small enough that the buffer
// stays in the core's own cache while the records are copied out of it
// (a megabyte here measured 15 % slower for recovery and no faster for the
// loop on one thread).  A pipelined run widens it; larger requests are read
// straight into the caller's memory.
constexpr std::size_t kReadTransfer = 128 * 1024;
// The scan looks at no more than this.
constexpr std::size_t kHeadLength = 128 * 1024;

}  // namespace

FileSource::FileSource(std::unique_ptr<ReadableFile> file)
    : file_(std::move(file)), buffer_(kReadTransfer) {}

FileSource::~FileSource() { secureZero(buffer_.data(), buffer_.size()); }

// Brings more bytes into the empty part of the buffer: exactly `wanted`
// while the head is held (as long as they fit), a whole transfer otherwise.
bool FileSource::readAhead(std::size_t wanted) {
  if (atEnd_) return false;
  if (holdingHead_ && end_ + wanted > kHeadLength) holdingHead_ = false;
  if (!holdingHead_) begin_ = end_ = 0;
  const std::size_t room = holdingHead_ ? wanted : buffer_.size();
  const long got = file_->read(buffer_.data() + end_, room);
  if (got <= 0) {
    stopAt(got);
    return false;
  }
  end_ += static_cast<std::size_t>(got);
  return true;
}

void FileSource::stopAt(long got) {
  atEnd_ = true;
  failed_ = got < 0;
  if (failed_) error_ = errno;
}

std::int32_t FileSource::read(std::uint8_t* dest, int length) {
  if (length <= 0) return 0;
  const std::size_t wanted = static_cast<std::size_t>(length);
  std::size_t done = 0;
  while (done < wanted) {
    if (begin_ == end_ && !holdingHead_ && wanted - done >= buffer_.size()) {
      // A request as large as a transfer goes straight to the caller.
      if (atEnd_) break;
      const long got = file_->read(dest + done, wanted - done);
      if (got <= 0) {
        stopAt(got);
        break;
      }
      done += static_cast<std::size_t>(got);
      continue;
    }
    if (begin_ == end_ && !readAhead(wanted - done)) break;
    const std::size_t n = std::min(wanted - done, end_ - begin_);
    std::memcpy(dest + done, buffer_.data() + begin_, n);
    begin_ += n;
    done += n;
  }
  handedOut_ += static_cast<std::int64_t>(done);
  return static_cast<std::int32_t>(done);
}

bool FileSource::atEnd() {
  return begin_ == end_ && !readAhead(holdingHead_ ? 1 : buffer_.size());
}

// The bytes not yet handed out move to the front of the new buffer; the old
// one may hold plain text and is wiped before it goes.
void FileSource::widenTransfers(std::size_t bytes) {
  holdingHead_ = false;
  if (bytes <= buffer_.size()) return;
  std::vector<std::uint8_t> wider(bytes);
  std::memcpy(wider.data(), buffer_.data() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  secureZero(buffer_.data(), buffer_.size());
  buffer_.swap(wider);
}

bool FileSource::rewind() {
  if (!holdingHead_) return false;
  begin_ = 0;
  handedOut_ = 0;
  holdingHead_ = false;
  atEnd_ = false;
  return true;
}

ReadableFile* FileSource::fileAt(std::int64_t* next) {
  if (failed_ || !file_->readsAtOffsets()) return nullptr;
  *next = handedOut_;
  return file_.get();
}

void Records::putBytes(const void* data, int length, int pos) {
  if (length <= 0) return;
  if (pos < 0) {
    std::memcpy(outBuf + outLen, data, static_cast<std::size_t>(length));
    outLen += length;
  } else {
    std::memcpy(outBuf + pos, data, static_cast<std::size_t>(length));
  }
}

void Records::putShort(std::uint32_t value, int pos) {
  if (pos < 0) {
    shortToFlat(value, outBuf, outLen);
  } else {
    shortToFlat(value, outBuf, pos);
  }
}

void Records::putLong(std::uint32_t value, int pos) {
  if (pos < 0) {
    longToFlat(value, outBuf, outLen);
  } else {
    longToFlat(value, outBuf, pos);
  }
}

int Records::writeBuffer(const void* data, int length) {
  // Without a range the record assembled in outBuf goes out, and outBuf is
  // empty afterwards; a range (plain text delivered straight from inBuf)
  // leaves outBuf alone.
  const bool record = data == nullptr;
  const auto* bytes = static_cast<const std::uint8_t*>(record ? outBuf : data);
  const int n = record ? outLen : length;
  errno = 0;
  const int result = sink ? sink->write(bytes, n) : resultFailed;
  const int error = errno;
  if (result == resultMemoryOutputFull) return result;
  if (result != 0) {
    if (settings != nullptr) reportWriteError(*settings, error);
    return resultFailed;
  }
  if (record) outLen = 0;
  return 0;
}

void reportWriteError(const RunOptions& settings, int error) {
  switch (error) {
    case 0:
    case ENOSPC:
      say(settings, "\n\nWRITE ERROR - probably disk full\n");
      break;
    case EPIPE:
      say(settings, "\n\nWRITE ERROR - broken pipe, the reader of the output has gone\n");
      break;
    case EFBIG:
      say(settings, "\n\nWRITE ERROR - file size limit reached\n");
      break;
    default:
      say(settings, "\n\nWRITE ERROR - %s\n", std::strerror(error));
      break;
  }
}

std::int32_t Records::readBuffer(int length, int offset) {
  if (!source) return 0;
  return source->read(inBuf + offset, length);
}

int Records::freadmem(void* dest, int size, int count) {
  if (!source || size <= 0) return 0;
  const std::int32_t got = source->read(static_cast<std::uint8_t*>(dest), size * count);
  return got < 0 ? got : got / size;
}

std::int32_t Records::getLong(int offset) const {
  int pos = offset;
  return static_cast<std::int32_t>(longFromFlat(inBuf, pos));
}

void Records::reset() {
  source.reset();
  sink.reset();
  terminalOutput = false;
  file = nullptr;
  secureZero(inBuf, sizeof inBuf);
  secureZero(outBuf, sizeof outBuf);
  outLen = 0;
  infileSize = 0;
  sizeKnown = true;
  infileMode = 0666;
}

}  // namespace vexlor
