// Encrypting and decrypting memory blocks, without files or dialogue, through
// the same pipelines as a file run.
#include <cstdint>
#include <limits>

#include "cli/vexlor.h"
#include "stream/result_code.h"

namespace vexlor {
namespace {

constexpr int kOutputSlack = 1024;  // container overhead beyond the input length
constexpr int kGuardBytes = 100;    // allocated behind the usable part, never written
// The capacity (length + 1024) and the guard must stay within an int.
constexpr int kLargestBlock = std::numeric_limits<int>::max() - kOutputSlack - kGuardBytes;

// init() releases the output block before the input is read, so an input
// inside it would be read after release.
bool overlapsOutputBlock(const MemorySink* sink, const std::uint8_t* data, int length) {
  if (sink == nullptr || data == nullptr) return false;
  const auto begin = reinterpret_cast<std::uintptr_t>(sink->memOut.get());
  const auto end = begin + static_cast<std::uintptr_t>(sink->memOutCapacity + sink->guardBytes);
  const auto first = reinterpret_cast<std::uintptr_t>(data);
  const auto last = first + static_cast<std::uintptr_t>(length > 0 ? length : 1);
  return first < end && begin < last;
}

}  // namespace

int Vexlor::setMemBlock(const std::uint8_t* data, int length) {
  // Without a block the engine would take itself for a file run.
  if (data == nullptr || length < 0 || length > kLargestBlock) return resultBadMemoryBlock;
  records.sink.reset();
  records.memory = nullptr;
  records.file = nullptr;
  auto sink = std::make_unique<MemorySink>(length + kOutputSlack, kGuardBytes);
  if (!sink->allocated()) return resultBadMemoryBlock;
  records.source = std::make_unique<MemorySource>(data, length);
  records.infileSize = length;
  records.memory = sink.get();
  records.sink = std::move(sink);
  return 0;
}

int Vexlor::encryptMemory(const std::uint8_t* data, int length, const char* passPhrase) {
  rg()->seed();
  if (overlapsOutputBlock(records.memory, data, length)) return resultBadMemoryBlock;
  init();
  if (int r = setMemBlock(data, length)) return r;
  secrets.key = passPhrase;
  settings.function = Function::encrypt;
  settings.algorithm = algorithmVc4;
  if (int r = createCipher()) return r;
  if (int r = setPhase1Keys(50)) return r;
  return process();
}

int Vexlor::decryptMemory(const std::uint8_t* data, int length, const char* passPhrase) {
  if (overlapsOutputBlock(records.memory, data, length)) return resultBadMemoryBlock;
  init();
  if (int r = setMemBlock(data, length)) return r;
  secrets.key = passPhrase;
  if (int r = scanInfile()) return r;
  if (int r = createCipher()) return r;
  if (int r = setPhase1Keys(0)) return r;
  return process();
}

int Vexlor::recoverMemory(const std::uint8_t* data, int length, const char* passPhrase) {
  if (overlapsOutputBlock(records.memory, data, length)) return resultBadMemoryBlock;
  init();
  if (int r = setMemBlock(data, length)) return r;
  secrets.key = passPhrase;
  settings.function = Function::recover;
  if (int r = scanInfile()) return r;
  if (int r = createCipher()) return r;
  if (int r = setPhase1Keys(0)) return r;
  return process();
}

}  // namespace vexlor
