/*
 * Finds and parses what the tests compare against: data files below VEXLOR_TEST_DATA, hex strings,
 * separated fields and entries of the build's CMake cache.
 */
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vexlor::testing {

std::string dataPath(const std::string& name) { return std::string(VEXLOR_TEST_DATA) + "/" + name; }

std::vector<std::string> dataLines(const std::string& name) {
  std::ifstream in(dataPath(name));
  EXPECT_TRUE(in.good()) << "missing test data " << name;
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    out.push_back(line);
  }
  return out;
}

std::string toHex(const std::uint8_t* data, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t k = 0; k < n; ++k) {
    s += digits[data[k] >> 4];
    s += digits[data[k] & 15];
  }
  return s;
}

// Takes two digits at a time; an odd last digit is dropped, so "abc" gives the single byte 0xab.
std::vector<std::uint8_t> fromHex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(k, 2), nullptr, 16)));
  }
  return out;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // With `<=`, a separator at the end gives a last empty field: "a," gives "a" and "", and an
  // empty text gives one empty field.
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string buildCacheEntry(const std::string& name) {
  // The binary is built at the top of the build tree.
  const std::string tree = std::string(VEXLOR_BINARY).substr(0, std::string(VEXLOR_BINARY).rfind('/'));
  std::ifstream in(tree + "/CMakeCache.txt");
  for (std::string line; std::getline(in, line);) {
    // The colon keeps a name from matching a longer one that begins with it; the value runs from
    // the first '='.
    if (line.rfind(name + ":", 0) == 0) return line.substr(line.find('=') + 1);
  }
  return "";
}

}  // namespace vexlor::testing
