#include "crypto/message_digest.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "crypto/digest_cores.h"
#include "crypto/secure_zero.h"

namespace vexlor {

VMessageDigest::VMessageDigest() {
  // Virtual calls resolve to this class here; subclasses call init() again.
  init();
}

VMessageDigest::~VMessageDigest() {
  countHigh_ = 0;
  countLow_ = 0;
  secureZero(blockBuffer_, static_cast<std::size_t>(blockLength_));
  secureZero(digestOutput_, static_cast<std::size_t>(digestLength_));
}

void VMessageDigest::reset() {
  countHigh_ = 0;
  countLow_ = 0;
  fill_ = 0;
}

void VMessageDigest::init() {
  blockLength_ = bufferLength();
  digestLength_ = digestLength();
  block_ = blockBuffer_;
  digestOut_ = digestOutput_;
  reset();
}

void VMessageDigest::update(std::uint8_t byte) {
  block_[fill_++] = byte;
  if (fill_ == blockLength_) {
    transform();
    fill_ = 0;
  }
  if (++countLow_ == 0) ++countHigh_;
}

// The head that completes a pending block and the tail are copied in one
// piece rather than fed through update(byte); the counts, the buffer and the
// compressions are the same either way.
void VMessageDigest::update(const void* data, int length) {
  if (length <= 0) return;
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t left = static_cast<std::size_t>(length);
  const auto count = [this](std::size_t bytes) {
    const std::uint32_t low = countLow_ + static_cast<std::uint32_t>(bytes);
    if (low < countLow_) ++countHigh_;
    countLow_ = low;
  };
  if (fill_ != 0) {
    const std::size_t head = std::min(static_cast<std::size_t>(blockLength_ - fill_), left);
    std::memcpy(block_ + fill_, p, head);
    fill_ += static_cast<int>(head);
    count(head);
    p += head;
    left -= head;
    if (fill_ < blockLength_) return;
    transform();
    fill_ = 0;
  }
  const std::size_t blocks = left / static_cast<std::size_t>(blockLength_);
  if (blocks > 0) {
    const std::size_t bytes = blocks * static_cast<std::size_t>(blockLength_);
    count(bytes);
    transformBlocks(p, blocks);
    p += bytes;
    left -= bytes;
  }
  if (left > 0) {
    std::memcpy(block_, p, left);
    fill_ = static_cast<int>(left);
    count(left);
  }
}

void VMessageDigest::transformBlocks(const std::uint8_t* blocks, std::size_t count) {
  for (std::size_t b = 0; b < count; ++b) {
    std::memcpy(block_, blocks + b * static_cast<std::size_t>(blockLength_),
                static_cast<std::size_t>(blockLength_));
    transform();
  }
}

int padMessage(const std::uint8_t* tail, int tailLength, std::uint64_t messageLength,
               ByteOrder countOrder, std::uint8_t pad[128]) {
  std::memset(pad, 0, 128);
  std::memcpy(pad, tail, static_cast<std::size_t>(tailLength));
  pad[tailLength] = 0x80;
  const int padded = tailLength < 56 ? 64 : 128;
  const std::uint64_t bits = messageLength * 8u;
  for (int k = 0; k < 8; ++k) {
    const int at = countOrder == ByteOrder::little ? padded - 8 + k : padded - 1 - k;
    pad[at] = static_cast<std::uint8_t>(bits >> (8 * k));
  }
  return padded;
}

// A word at a time: the digest is often read again at once (the key
// derivation mixes it), and single-byte stores would sit on that path.
void storeWords(const std::uint32_t* words, int count, ByteOrder order, std::uint8_t* out) {
  const bool swap = (order == ByteOrder::little) != (std::endian::native == std::endian::little);
  for (int w = 0; w < count; ++w) {
    std::uint32_t v = words[w];
    if (swap) v = (v >> 24) | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u) | (v << 24);
    std::memcpy(out + 4 * w, &v, 4);
  }
}

const std::uint8_t* VMessageDigest::digest() {
  save();
  const int fill = fill_;
  const std::uint32_t high = countHigh_;
  const std::uint32_t low = countLow_;
  generateDigest();
  restore();
  fill_ = fill;
  countHigh_ = high;
  countLow_ = low;
  return digestOut_;
}

}  // namespace vexlor
