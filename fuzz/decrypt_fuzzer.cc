// The full keyed decryption of an arbitrary byte string with a fixed pass
// phrase, through the C interface.  Built twice: as is, and with
// VEXLOR_FUZZ_REPAIR, which mends the header digest and every outer hash
// first, so that changes reach the VRND record's and the blocks' inner
// checks instead of dying at an MD5.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "support/outer_digests.h"
#include "vexlor/vexlor.h"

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
  // The plain text is never longer than its container: a decryption that
  // asks for more room than that has gone wrong.
  std::vector<std::uint8_t> out(bytes.size());
  std::size_t got = 0;
  const int result = vlk_decrypt_memory(bytes.data(), bytes.size(), kPhrase, std::strlen(kPhrase),
                                        out.data(), out.size(), &got);
  if (result == VLK_ERR_OUTPUT_TOO_SMALL || got > bytes.size()) __builtin_trap();
  if (result != VLK_OK && got != 0) __builtin_trap();
  // What decrypts passes both tests; what does not fails the keyed one the
  // same way.
  const int verified = vlk_verify_memory(bytes.data(), bytes.size(), kPhrase, std::strlen(kPhrase));
  if (verified != result) __builtin_trap();
  if (result == VLK_OK && vlk_test_memory(bytes.data(), bytes.size()) != VLK_OK) __builtin_trap();
  return 0;
}
