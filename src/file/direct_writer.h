// DirectWriter: an output file's bytes written past the system's cache
// (WritableFile::writeDirectly), from buffers of its own, on a thread of its
// own.
//
// On one or two CPUs, copying a large output into the page cache and
// keeping the books of its pages cost the run more than the device took to
// write it, and took that time from the CPUs the run computes on.  Written
// directly, the bytes go from these buffers to the device while the run goes
// on, and the final sync finds little more than the file's size to record.
//
// The bytes are gathered into kBuffers buffers of kBufferBytes, aligned as
// direct writes need; each full one is handed to the thread, which writes it
// while the next fills, and is filled again only once its write has
// returned.  finish() writes the tail, shorter than a buffer: its aligned
// part directly, the rest through the cache.  A file system that took the
// mode but refuses a direct write (EINVAL) has the rest of the file written
// through the cache.
//
// Ownership: uses the file, which must outlive it; owns the buffers, and
// wipes what they held (a decryption's plain text) before it frees them.
#ifndef VEXLOR_FILE_DIRECT_WRITER_H_
#define VEXLOR_FILE_DIRECT_WRITER_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/background_thread.h"
#include "platform/env.h"

namespace vexlor {

class DirectWriter {
 public:
  // Large enough that the device gets few, long requests; together one
  // large page (platform/large_pages.h), so that the run's memory stays
  // small.  One buffer fills while the other is written.
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
  static constexpr int kBuffers = 2;

  // Null, and the file as it was, when it takes no direct writes or the
  // system gives no thread.  `file` must not have been written to.
  static std::unique_ptr<DirectWriter> start(WritableFile& file);
  // Stops the thread (a write under way ends first; what waits is dropped)
  // and wipes the buffers.
  ~DirectWriter();
  DirectWriter(const DirectWriter&) = delete;
  DirectWriter& operator=(const DirectWriter&) = delete;

  // Takes all `length` bytes; false, with errno, once a write has failed,
  // this one or one before.
  bool write(const std::uint8_t* data, std::size_t length);
  // Writes every byte not written yet and waits for it; false, with errno,
  // when a write failed.  The file is written through the cache afterwards.
  bool finish();

 private:
  struct Buffer {
    std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    std::size_t most = 0;  // what was ever written there: what to wipe
    bool queued = false;   // handed to the thread, not yet written
  };
  struct AlignedFree {
    void operator()(std::uint8_t* p) const;
  };

  DirectWriter(WritableFile& file, std::uint8_t* memory);
  bool handOn();
  bool failedSoFar();
  void run();
  bool put(const std::uint8_t* bytes, std::size_t length);
  void stop(bool dropWaiting);

  WritableFile& file_;
  std::unique_ptr<std::uint8_t, AlignedFree> memory_;
  Buffer buffers_[kBuffers];
  int filling_ = 0;      // the caller's
  int nextToWrite_ = 0;  // the thread's
  bool direct_ = true;   // the thread's, then finish()'s
  BackgroundThread thread_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable written_;
  bool stopping_ = false;
  bool dropWaiting_ = false;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace vexlor

#endif  // VEXLOR_FILE_DIRECT_WRITER_H_
