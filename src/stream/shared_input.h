// SharedInput: an input file read at offsets by several threads at once as
// one stream would be read from its start.  A stream ends where its first
// read comes short or fails, and nothing after that is ever read; here the
// lowest offset where a read came short or failed is the end for every read
// made after it, so a record past a failure is never taken for sound.
#ifndef VEXLOR_STREAM_SHARED_INPUT_H_
#define VEXLOR_STREAM_SHARED_INPUT_H_

#include <atomic>
#include <cstdint>

#include "platform/env.h"

namespace vexlor {

class SharedInput {
 public:
  // `file` must read at offsets (readsAtOffsets()); not owned.
  explicit SharedInput(ReadableFile& file) : file_(file) {}

  // Up to `length` bytes from `offset` to `dest`, fewer only where the
  // input ends; the count.  Safe on several threads at once.
  int read(std::uint8_t* dest, int length, std::int64_t offset);

 private:
  ReadableFile& file_;
  std::atomic<std::int64_t> end_{INT64_MAX};
};

}  // namespace vexlor

#endif  // VEXLOR_STREAM_SHARED_INPUT_H_
