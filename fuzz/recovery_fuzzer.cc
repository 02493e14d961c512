// Recovery (-dr) of an arbitrary byte string with a fixed pass phrase,
// through the C interface.  Built with VEXLOR_FUZZ_REPAIR, which mends the header digest and
// every outer hash first, so that changes meet the searches and the inner
// checks of recovery rather than stopping at an MD5.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "support/container_layout.h"
#include "support/outer_digests.h"
#include "vexlor/vexlor.h"

namespace {

// The seed containers under fuzz/corpus/containers are made with this phrase.
const char* const kPhrase = "fuzz phrase";
constexpr std::uint32_t kIterationCap = 16;
// Recovery fills the blocks missing before one it found with zeros.  A
// block lies where its offset puts it, a few blocks either way, or, found
// by the scans for removed bytes, further on by as many blocks as their
// allowance reaches in all (twice the blocks the input could hold, and
// 32): the output stays within three times the input and that many blocks.
constexpr std::int64_t kMostZeros = 48 * 30004;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > INT_MAX / 2) return 0;
  std::vector<std::uint8_t> bytes(data, data + size);
#ifdef VEXLOR_FUZZ_REPAIR
  vexlor::testing::repairOuterDigests(bytes);
#endif
  // Recovery takes the count from a header that does not verify as well, so
  // it is capped wherever it stands, after the repair, whose header digest
  // may lie over it.
  if (bytes.size() >= vexlor::testing::kIterationsAt + 4 &&
      vexlor::testing::readU32(bytes, vexlor::testing::kIterationsAt) > kIterationCap) {
    vexlor::testing::putU32(bytes, vexlor::testing::kIterationsAt, kIterationCap);
  }
  std::vector<std::uint8_t> out(3 * bytes.size() + kMostZeros);
  std::size_t got = 0;
  std::size_t lost = 0;
  const int result = vlk_recover_memory(bytes.data(), bytes.size(), kPhrase, std::strlen(kPhrase),
                                        out.data(), out.size(), &got, nullptr, 0, &lost);
  if (result == VLK_ERR_OUTPUT_TOO_SMALL) __builtin_trap();
  // A recovery that ends normally has verified everything it did not report.
  if (result == VLK_OK && (got > bytes.size() || lost != 0)) __builtin_trap();
  return 0;
}
