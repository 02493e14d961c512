// Containers made by an independent implementation open here, and the
// independent reader of the test support agrees with them; containers made
// here open with that reader (container_format_test.cc).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/sha1.h"
#include "support/container_reader.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

using testing::dataPath;
using testing::readFile;
using testing::runVexlor;
using testing::TempDir;

struct Vector {
  std::string name;
  std::string plainFile;
  std::string containerFile;
  std::string passPhrase;
  int version = 0;
  std::uint32_t iterations = 0;
  std::string extension;  // empty: none stored
  std::size_t plainBytes = 0;
  std::string plainSha1;
};

std::vector<Vector> vectors() {
  std::vector<Vector> out;
  for (const std::string& line : testing::dataLines("interop/containers.tsv")) {
    const auto f = testing::split(line, '\t');
    if (f.size() != 9) {
      ADD_FAILURE() << "malformed row: " << line;
      continue;
    }
    out.push_back({f[0], f[1], f[2], f[3], std::stoi(f[4], nullptr, 16),
                   static_cast<std::uint32_t>(std::stoul(f[5])), f[6] == "-" ? "" : f[6],
                   std::stoul(f[7]), f[8]});
  }
  EXPECT_FALSE(out.empty());
  return out;
}

std::vector<std::uint8_t> plainOf(const Vector& v) {
  return readFile(dataPath("interop/" + v.plainFile));
}

std::vector<std::uint8_t> containerOf(const Vector& v) {
  return readFile(dataPath("interop/" + v.containerFile));
}

// Copies the container into a fresh directory, so that default target names
// land somewhere the test owns.
std::string stage(const TempDir& dir, const Vector& v) {
  const std::string path = dir.file(v.containerFile);
  testing::writeFile(path, containerOf(v));
  return path;
}

TEST(Interop, PlainFilesMatchTheirDescription) {
  // Guards the copied data itself: a damaged copy would make every other
  // test here report the program wrong.
  for (const Vector& v : vectors()) {
    const auto plain = plainOf(v);
    VSHA1 sha1;
    sha1.update(plain.data(), static_cast<int>(plain.size()));
    EXPECT_EQ(plain.size(), v.plainBytes) << v.name;
    EXPECT_EQ(testing::toHex(sha1.digest(), 20), v.plainSha1) << v.name;
  }
}

TEST(Interop, EveryContainerDecryptsToItsPlainFile) {
  for (const Vector& v : vectors()) {
    SCOPED_TRACE(v.name);
    TempDir dir;
    const std::string out = dir.file("out.bin");
    const auto r = runVexlor({"-d", "-k", v.passPhrase, stage(dir, v), out});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("decrypted " + std::to_string(v.plainBytes) + " bytes at "), std::string::npos)
        << r.out;
    EXPECT_EQ(readFile(out), plainOf(v));
  }
}

TEST(Interop, OuterAndInnerTestsPass) {
  for (const Vector& v : vectors()) {
    SCOPED_TRACE(v.name);
    TempDir dir;
    const std::string path = stage(dir, v);
    const auto outer = runVexlor({"-t", path});
    EXPECT_EQ(outer.exitCode, 0) << outer.out;
    EXPECT_NE(outer.out.find("\n*** outer integrity checked - OK ***\n"), std::string::npos) << outer.out;
    const auto inner = runVexlor({"-T", "-k", v.passPhrase, path});
    EXPECT_EQ(inner.exitCode, 0) << inner.out;
    EXPECT_NE(inner.out.find("\n*** full integrity checked - OK ***\n"), std::string::npos) << inner.out;
  }
}

TEST(Interop, DefaultTargetNameFollowsTheStoredExtension) {
  for (const Vector& v : vectors()) {
    SCOPED_TRACE(v.name);
    TempDir dir;
    // Without a function option the container is recognised by its magic.
    const auto r = runVexlor({"-k", v.passPhrase, stage(dir, v)});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string stem = v.containerFile.substr(0, v.containerFile.size() - 4);  // less ".vlk"
    const std::string target = dir.file(stem + v.extension);
    ASSERT_TRUE(testing::fileExists(target)) << target << "\n" << r.out;
    EXPECT_EQ(readFile(target), plainOf(v));
  }
}

TEST(Interop, IndependentReaderAgreesWithTheVectors) {
  // The reader checks the program's own containers elsewhere; here it proves
  // itself on containers the program did not write.
  for (const Vector& v : vectors()) {
    SCOPED_TRACE(v.name);
    const testing::ReadContainer c = testing::readContainer(containerOf(v), v.passPhrase);
    EXPECT_EQ(c.error, "");
    EXPECT_EQ(c.version, v.version);
    EXPECT_EQ(c.iterations, v.iterations);
    EXPECT_EQ(c.extension, v.extension);
    EXPECT_EQ(c.salt.size(), v.version >= 0x107 ? 16u : 0u);
    EXPECT_EQ(c.plain, plainOf(v));
  }
}

}  // namespace
}  // namespace vexlor
