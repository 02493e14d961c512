// The full keyed decryption of an arbitrary byte string with a fixed pass
// phrase, in memory.  Built twice: as is, and with VEXLOR_FUZZ_REPAIR, which
// mends the header digest and every outer hash first, so that changes reach
// the VRND record's and the blocks' inner checks instead of dying at an MD5.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/vexlor.h"
#include "fuzz_support.h"
#include "support/outer_digests.h"

namespace {

// The seed containers under fuzz/corpus/decrypt are made with this phrase.
const char* const kPhrase = "fuzz phrase";
// The seeds are made with one iteration, so that the fuzzer spends its time
// on the records; a mutated count of millions would make one input cost
// seconds.
constexpr std::uint32_t kIterationCap = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > INT_MAX / 2) return 0;
  std::vector<std::uint8_t> bytes(data, data + size);
  vexlor::fuzz::capKeyIterations(bytes, kIterationCap);
#ifdef VEXLOR_FUZZ_REPAIR
  vexlor::testing::repairOuterDigests(bytes);
#endif
  vexlor::Vexlor& v = vexlor::fuzz::sharedEngine();
  const int result = v.decryptMemory(bytes.data(), static_cast<int>(bytes.size()), kPhrase);
  // Whatever was delivered before a failure, and all of it after success, is
  // plain text of at most the container's size.
  if (v.outSize() < 0 || v.outSize() > static_cast<int>(bytes.size())) __builtin_trap();
  (void)result;
  return 0;
}
