#include "file/direct_writer.h"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "crypto/secure_zero.h"
#include "platform/large_pages.h"

namespace vexlor {
namespace {

// All the buffers on one large page where the system gives one: the pages
// of a direct write are pinned one by one, and one large page is pinned at
// the cost of a small one.
constexpr std::size_t kAllBuffers = DirectWriter::kBuffers * DirectWriter::kBufferBytes;
constexpr std::align_val_t kAlignment{kLargePageBytes};
static_assert(DirectWriter::kBufferBytes % WritableFile::kDirectWriteAlignment == 0);
static_assert(kAllBuffers % kLargePageBytes == 0);

}  // namespace

void DirectWriter::AlignedFree::operator()(std::uint8_t* p) const { ::operator delete(p, kAlignment); }

// Not cleared: only what a file writes there is touched.
std::unique_ptr<DirectWriter> DirectWriter::start(WritableFile& file) {
  auto* memory = static_cast<std::uint8_t*>(::operator new(kAllBuffers, kAlignment, std::nothrow));
  if (memory == nullptr) return nullptr;
  preferLargePages(memory, kAllBuffers);
  std::unique_ptr<DirectWriter> writer(new DirectWriter(file, memory));
  if (!file.writeDirectly(true)) return nullptr;
  if (!writer->thread_.start([w = writer.get()] { w->run(); })) {
    file.writeDirectly(false);
    return nullptr;
  }
  return writer;
}

DirectWriter::DirectWriter(WritableFile& file, std::uint8_t* memory) : file_(file), memory_(memory) {
  for (int i = 0; i < kBuffers; ++i) buffers_[i].bytes = memory + static_cast<std::size_t>(i) * kBufferBytes;
}

DirectWriter::~DirectWriter() {
  stop(true);
  for (Buffer& b : buffers_) secureZero(b.bytes, b.most);
}

bool DirectWriter::write(const std::uint8_t* data, std::size_t length) {
  if (failedSoFar()) return false;
  while (length > 0) {
    Buffer& b = buffers_[filling_];
    const std::size_t take = std::min(length, kBufferBytes - b.length);
    std::memcpy(b.bytes + b.length, data, take);
    b.length += take;
    b.most = std::max(b.most, b.length);
    data += take;
    length -= take;
    if (b.length == kBufferBytes && !handOn()) return false;
  }
  return true;
}

bool DirectWriter::failedSoFar() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_) errno = error_;
  return failed_;
}

// The full buffer goes to the thread; the next one is filled once the
// thread has written what it held.
bool DirectWriter::handOn() {
  std::unique_lock<std::mutex> lock(mutex_);
  buffers_[filling_].queued = true;
  queued_.notify_one();
  filling_ = (filling_ + 1) % kBuffers;
  written_.wait(lock, [this] { return failed_ || !buffers_[filling_].queued; });
  if (failed_) {
    errno = error_;
    return false;
  }
  buffers_[filling_].length = 0;
  return true;
}

// Writes the queued buffers in order until stopped or a write fails; the
// buffers still queued then stay so, and the caller hears of the failure.
void DirectWriter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Buffer& b = buffers_[nextToWrite_];
    queued_.wait(lock, [&] { return stopping_ || b.queued; });
    if (!b.queued || dropWaiting_) return;
    lock.unlock();
    const bool put = this->put(b.bytes, b.length);
    const int error = errno;
    lock.lock();
    b.queued = false;
    nextToWrite_ = (nextToWrite_ + 1) % kBuffers;
    if (!put) {
      failed_ = true;
      error_ = error;
    }
    written_.notify_all();
    if (!put) return;
  }
}

bool DirectWriter::put(const std::uint8_t* bytes, std::size_t length) {
  const std::int64_t start = file_.position();
  if (file_.append(bytes, length)) return true;
  if (!direct_ || errno != EINVAL) return false;
  // The mode was taken but not the write: the rest goes through the cache.
  direct_ = false;
  if (!file_.writeDirectly(false)) return false;
  const auto done = static_cast<std::size_t>(file_.position() - start);
  return file_.append(bytes + done, length - done);
}

void DirectWriter::stop(bool dropWaiting) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    dropWaiting_ = dropWaiting;
  }
  queued_.notify_one();
  thread_.join();
}

bool DirectWriter::finish() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    written_.wait(lock, [this] {
      return failed_ || std::none_of(buffers_, buffers_ + kBuffers, [](const Buffer& b) { return b.queued; });
    });
    if (failed_) {
      errno = error_;
      return false;
    }
  }
  stop(false);
  const Buffer& tail = buffers_[filling_];
  const std::size_t aligned = tail.length & ~(WritableFile::kDirectWriteAlignment - 1);
  if (aligned > 0 && !put(tail.bytes, aligned)) return false;
  if (direct_ && !file_.writeDirectly(false)) return false;
  direct_ = false;
  return tail.length == aligned || file_.append(tail.bytes + aligned, tail.length - aligned);
}

}  // namespace vexlor
