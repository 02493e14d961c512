// Records are assembled in outBuf and flushed whole; they are read into inBuf
// at an offset.  Each operation serves both a file run and the in-memory mode.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/vexlor.h"

namespace vexlor {

void Vexlor::putBytes(const void* data, int length, int pos) {
  if (length <= 0) return;
  if (pos < 0) {
    std::memcpy(outBuf + outLen, data, static_cast<std::size_t>(length));
    outLen += length;
  } else {
    std::memcpy(outBuf + pos, data, static_cast<std::size_t>(length));
  }
}

void Vexlor::putShort(std::uint32_t value, int pos) {
  if (pos < 0) {
    shortToFlat(value, outBuf, outLen);
  } else {
    shortToFlat(value, outBuf, pos);
  }
}

void Vexlor::putLong(std::uint32_t value, int pos) {
  if (pos < 0) {
    longToFlat(value, outBuf, outLen);
  } else {
    longToFlat(value, outBuf, pos);
  }
}

int Vexlor::writeBuffer(const void* data, int length) {
  // Without a range the record assembled in outBuf goes out, and outBuf is
  // empty afterwards; a range (plain text delivered straight from inBuf)
  // leaves outBuf alone.
  const bool record = data == nullptr;
  const void* bytes = record ? outBuf : data;
  const int n = record ? outLen : length;
  if (memOut) {
    if (n > memOutCapacity - memOutSize) return 10;
    std::memcpy(memOut.get() + memOutSize, bytes, static_cast<std::size_t>(n));
    memOutSize += n;
  } else if (testMode == noTest) {
    const auto size = static_cast<std::size_t>(n);
    if (outfileHandle == nullptr || std::fwrite(bytes, 1, size, outfileHandle.get()) != size) {
      std::puts("\n\nWRITE ERROR - probably disk full");
      return 1;
    }
  }
  if (record) outLen = 0;
  return 0;
}

std::int32_t Vexlor::readBuffer(int length, int offset) {
  if (memIn != nullptr) {
    const int k = std::min(length, memInSize - memInPos);
    if (k <= 0) return -1;
    std::memcpy(inBuf + offset, memIn + memInPos, static_cast<std::size_t>(k));
    memInPos += k;
    return k;
  }
  if (infileHandle == nullptr || length <= 0) return 0;
  return static_cast<std::int32_t>(
      std::fread(inBuf + offset, 1, static_cast<std::size_t>(length), infileHandle.get()));
}

int Vexlor::freadmem(void* dest, int size, int count) {
  if (memIn != nullptr) {
    const int k = std::min(count, memInSize - memInPos);
    if (k <= 0) return -1;
    std::memcpy(dest, memIn + memInPos, static_cast<std::size_t>(k));
    memInPos += k;
    return k;
  }
  if (infileHandle == nullptr || size <= 0 || count <= 0) return 0;
  return static_cast<int>(std::fread(dest, static_cast<std::size_t>(size),
                                     static_cast<std::size_t>(count), infileHandle.get()));
}

std::int32_t Vexlor::getLong(int offset) const {
  int pos = offset;
  return static_cast<std::int32_t>(longFromFlat(inBuf, pos));
}

}  // namespace vexlor
