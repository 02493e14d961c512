// The known-answer files under tests/data, and hex conversion.
#ifndef VEXLOR_TESTS_SUPPORT_TEST_DATA_H_
#define VEXLOR_TESTS_SUPPORT_TEST_DATA_H_

#include <cstdint>
#include <string>
#include <vector>

namespace vexlor::testing {

// Full path of a file in tests/data.
std::string dataPath(const std::string& name);
// The file's lines without comments (#) and without empty lines.
std::vector<std::string> dataLines(const std::string& name);

std::string toHex(const std::uint8_t* data, std::size_t n);
inline std::string toHex(const std::vector<std::uint8_t>& v) { return toHex(v.data(), v.size()); }
std::vector<std::uint8_t> fromHex(const std::string& hex);
// The value of an entry of the build tree's CMakeCache.txt (the tree the
// tested binary was built in); empty when it has none.
std::string buildCacheEntry(const std::string& name);
// Splits at every separator; adjacent separators give empty fields.
std::vector<std::string> split(const std::string& text, char separator);

}  // namespace vexlor::testing

#endif  // VEXLOR_TESTS_SUPPORT_TEST_DATA_H_
