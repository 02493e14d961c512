// A memory block as the input and an output block beside it, without files
// or dialogue, for a run through the same pipelines as a file run.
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

}  // namespace vexlor
