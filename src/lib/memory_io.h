// Sources and sinks over memory, for the one-shot calls and the C interface.
#ifndef VEXLOR_LIB_MEMORY_IO_H_
#define VEXLOR_LIB_MEMORY_IO_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vexlor/vexlor.hpp"

namespace vexlor {

// Reads the caller's block; not owned.
class BlockSource final : public Source {
 public:
  BlockSource(const void* data, std::size_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
  Status read(std::uint8_t* buffer, std::size_t capacity, std::size_t* got) override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Appends to a vector; not owned.
class VectorSink final : public Sink {
 public:
  explicit VectorSink(std::vector<std::uint8_t>& out) : out_(out) {}
  Status write(const std::uint8_t* data, std::size_t size) override {
    out_.insert(out_.end(), data, data + size);
    return Status::Ok();
  }

 private:
  std::vector<std::uint8_t>& out_;
};

// Zeros the bytes of a vector that held plain text, then empties it.
void wipeVector(std::vector<std::uint8_t>& bytes);

}  // namespace vexlor

#endif  // VEXLOR_LIB_MEMORY_IO_H_
