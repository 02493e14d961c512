// A scratch directory removed with everything in it when the object dies.
#ifndef VEXLOR_TESTS_SUPPORT_TEMP_DIR_H_
#define VEXLOR_TESTS_SUPPORT_TEMP_DIR_H_

#include <cstdint>
#include <string>
#include <vector>

namespace vexlor::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Whole-file helpers; they fail the current test on an I/O error.
std::vector<std::uint8_t> readFile(const std::string& path);
std::string readText(const std::string& path);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& data);
void writeText(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> listDir(const std::string& path);
// Deterministic pseudo-random bytes.
std::vector<std::uint8_t> randomBytes(std::size_t n, std::uint32_t seed);

}  // namespace vexlor::testing

#endif  // VEXLOR_TESTS_SUPPORT_TEMP_DIR_H_
