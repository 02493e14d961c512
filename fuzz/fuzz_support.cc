#include "fuzz_support.h"

#include <cstdio>

#include "cli/vexlor.h"
#include "support/container_layout.h"
#include "support/outer_digests.h"

namespace vexlor::fuzz {

void silenceStandardOutput() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::perror("freopen");
}

Vexlor& sharedEngine() {
  static Vexlor* engine = [] {
    silenceStandardOutput();
    auto* v = new Vexlor();  // lives as long as the fuzzing process
    v->rg()->seed();
    return v;
  }();
  return *engine;
}

void capKeyIterations(std::vector<std::uint8_t>& bytes, std::uint32_t cap) {
  using namespace vexlor::testing;
  // Only a header the reader would take whole, with room for the count.
  const std::size_t headerLength = recordLayout(bytes).headerEnd;
  if (headerLength < headerEnd(kIterationsAt + 4 - kHeaderBodyAt)) return;
  if (readU32(bytes, kIterationsAt) <= cap) return;
  const std::size_t digestAt = headerLength - kDigestLength;
  const bool digestWasRight = md5Matches(bytes, 0, digestAt);
  putU32(bytes, kIterationsAt, cap);
  if (digestWasRight) (void)repairHeaderDigest(bytes);
}

}  // namespace vexlor::fuzz
