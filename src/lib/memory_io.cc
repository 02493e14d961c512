/*
 * Moves bytes between the caller's memory and the streaming interfaces. decryptInto puts a
 * BlockSource under a Reader and lets readInto fill the output until the container ends, the room
 * runs out or a read fails. Plain text delivered before a failure is zeroed, and the size is set
 * only on success.
 */
#include "lib/memory_io.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "crypto/secure_zero.h"

namespace vexlor {

Status BlockSource::read(std::uint8_t* buffer, std::size_t capacity, std::size_t* got) {
  // At the end this is 0, which readers take as the end of the input.
  const std::size_t n = std::min(capacity, size_ - at_);
  if (n != 0) std::memcpy(buffer, data_ + at_, n);
  at_ += n;
  *got = n;
  return Status::Ok();
}

Status SpanSink::write(const std::uint8_t* data, std::size_t size) {
  // size_ never exceeds capacity_, so the subtraction can't wrap. With 8 of 10 bytes used, a piece
  // of 3 is refused whole.
  if (size > capacity_ - size_) return Status(Code::outputTooSmall, "output buffer too small");
  if (size != 0) std::memcpy(out_ + size_, data, size);
  size_ += size;
  return Status::Ok();
}

namespace {

// Reads the reader to its end into [out, out + capacity).
Status readInto(Reader& reader, std::uint8_t* out, std::size_t capacity, std::size_t* at) {
  for (;;) {
    std::size_t n = 0;
    if (*at == capacity) {
      // Full: the container must end here, or the room was too small.
      std::uint8_t probe = 0;
      Status s = reader.read(&probe, 1, &n);
      probe = 0;
      if (!s.ok() || n == 0) return s;
      return Status(Code::outputTooSmall, "output buffer too small");
    }
    Status s = reader.read(out + *at, capacity - *at, &n);
    if (!s.ok() || n == 0) return s;
    *at += n;
  }
}

}  // namespace

Status decryptInto(const void* container, std::size_t containerSize, Phrase phrase,
                   const Options& options, void* out, std::size_t capacity, std::size_t* size) {
  *size = 0;
  BlockSource source(container, containerSize);
  Status status;
  std::unique_ptr<Reader> reader = Reader::create(source, phrase, options, &status);
  if (!reader) return status;
  auto* dest = static_cast<std::uint8_t*>(out);
  std::size_t at = 0;
  status = readInto(*reader, dest, capacity, &at);
  if (!status.ok()) {
    if (at != 0) secureZero(dest, at);
    return status;
  }
  *size = at;
  return status;
}

// The wipe must precede clear(), after which size() is 0.
void wipeVector(std::vector<std::uint8_t>& bytes) {
  if (!bytes.empty()) secureZero(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace vexlor
