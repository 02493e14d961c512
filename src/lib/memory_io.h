// Sources and sinks over memory, and the one-shot steps over them, for the
// one-shot calls and the C interface.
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

// Writes into the caller's buffer of a fixed capacity; not owned.
class SpanSink final : public Sink {
 public:
  SpanSink(void* out, std::size_t capacity) : out_(static_cast<std::uint8_t*>(out)), capacity_(capacity) {}
  Status write(const std::uint8_t* data, std::size_t size) override;
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* out_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

// Encrypts `size` plain bytes into `sink`, the container whole or a failure.
Status encryptInto(const void* plain, std::size_t size, Phrase phrase, const Options& options,
                   Sink& sink);

// Decrypts a whole container straight into the caller's buffer.  On any
// failure the bytes written there are zeroed again and *size is 0.
Status decryptInto(const void* container, std::size_t containerSize, Phrase phrase,
                   const Options& options, void* out, std::size_t capacity, std::size_t* size);

// Zeros the bytes of a vector that held plain text, then empties it.
void wipeVector(std::vector<std::uint8_t>& bytes);

}  // namespace vexlor

#endif  // VEXLOR_LIB_MEMORY_IO_H_
