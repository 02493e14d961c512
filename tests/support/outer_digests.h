// The keyless MD5s of a container, recomputed after a test or a fuzz target
// changed bytes, so that the change gets past them and meets the checks
// under the key.  Anyone without the key can do the same, which is why the
// inner hashes exist.  Needs no GoogleTest: the fuzz targets use it too.
#ifndef VEXLOR_TESTS_SUPPORT_OUTER_DIGESTS_H_
#define VEXLOR_TESTS_SUPPORT_OUTER_DIGESTS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexlor::testing {

// Where the records lie, found from the stored lengths the way a reader walks
// them: a record is listed only when its length is within the reader's
// bounds and it lies wholly within the bytes, and the walk stops at the
// first that is not.
struct RecordLayout {
  std::size_t headerEnd = 0;  // end of the file header = start of VRND; 0: none
  std::size_t vrndEnd = 0;    // 0: no whole VRND record
  std::vector<std::size_t> blockStarts;
  std::vector<std::size_t> blockEnds;
  std::vector<std::size_t> dataLengths;
};

RecordLayout recordLayout(const std::vector<std::uint8_t>& bytes);

// Whether the 16 bytes at `digestAt` are the MD5 of [from, digestAt); false
// when they lie outside the bytes.
bool md5Matches(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t digestAt);

// One digest each, from the lengths stored in the bytes as they stand: the
// header digest from the body length at offset 12, the VRND outer hash of
// the record at `at`, the outer hash of the block at `at` from its data
// length.  False, and nothing written, when the digest lies outside the
// bytes.
[[nodiscard]] bool repairHeaderDigest(std::vector<std::uint8_t>& bytes);
[[nodiscard]] bool repairVrndDigest(std::vector<std::uint8_t>& bytes, std::size_t at);
[[nodiscard]] bool repairBlockDigest(std::vector<std::uint8_t>& bytes, std::size_t at);

// Every outer digest at the places of `layout`, which may be the layout of
// the bytes before they were changed: a forger who knows where the records
// were.
void repairOuterDigests(std::vector<std::uint8_t>& bytes, const RecordLayout& layout);
// Every outer digest at the places the changed bytes themselves give.
void repairOuterDigests(std::vector<std::uint8_t>& bytes);

}  // namespace vexlor::testing

#endif  // VEXLOR_TESTS_SUPPORT_OUTER_DIGESTS_H_
