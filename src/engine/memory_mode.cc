// Encrypting and decrypting memory blocks, without files or dialogue, through
// the same pipelines as a file run.
#include <cstdint>
#include <limits>
#include <new>

#include "engine/vexlor.h"

namespace vexlor {
namespace {

constexpr int kOutputSlack = 1024;  // container overhead beyond the input length
constexpr int kGuardBytes = 100;    // allocated behind the usable part, never written
// The capacity (length + 1024) and the guard must stay within an int.
constexpr int kLargestBlock = std::numeric_limits<int>::max() - kOutputSlack - kGuardBytes;

}  // namespace

bool Vexlor::overlapsOutputBlock(const std::uint8_t* data, int length) const {
  if (!memOut || data == nullptr) return false;
  const auto begin = reinterpret_cast<std::uintptr_t>(memOut.get());
  const auto end = begin + static_cast<std::uintptr_t>(memOutCapacity + kGuardBytes);
  const auto first = reinterpret_cast<std::uintptr_t>(data);
  const auto last = first + static_cast<std::uintptr_t>(length > 0 ? length : 1);
  return first < end && begin < last;
}

int Vexlor::setMemBlock(const std::uint8_t* data, int length) {
  // Without a block the engine would take itself for a file run.
  if (data == nullptr || length < 0 || length > kLargestBlock) return 9;
  memIn = data;
  memInPos = 0;
  memInSize = length;
  infileSize = length;
  memOut.reset();
  memOut.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(length) + kOutputSlack + kGuardBytes]());
  if (!memOut) return 9;
  memOutSize = 0;
  memOutCapacity = length + kOutputSlack;
  return 0;
}

int Vexlor::encryptMemory(const std::uint8_t* data, int length, const char* passPhrase) {
  rg()->seed();
  // init() releases the output block before the input is read, so a block
  // inside it would be read after release.
  if (overlapsOutputBlock(data, length)) return 9;
  init();
  if (int r = setMemBlock(data, length)) return r;
  key = passPhrase;
  encrypt = 1;
  algorithm = algorithmVc4;
  if (int r = createCipher()) return r;
  if (int r = setPhase1Keys(50)) return r;
  return process();
}

int Vexlor::decryptMemory(const std::uint8_t* data, int length, const char* passPhrase) {
  if (overlapsOutputBlock(data, length)) return 9;
  init();
  if (int r = setMemBlock(data, length)) return r;
  key = passPhrase;
  if (int r = scanInfile()) return r;
  if (int r = createCipher()) return r;
  if (int r = setPhase1Keys(0)) return r;
  return process();
}

}  // namespace vexlor
