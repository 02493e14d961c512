// docs/format.md against the program: the sample container printed there must
// open with the pass phrase printed there, and every intermediate value of its
// worked example must be what the engine computes.  A change of the format or
// of the document that is not carried over to the other fails here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "cli/vexlor.h"
#include "crypto/sha1.h"
#include "crypto/vc4.h"
#include "keys/key_derivation.h"
#include "platform/env.h"
#include "support/container_layout.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

using testing::fromHex;
using testing::kBlockDataAt;
using testing::kFirstBlockAt;
using testing::kVrndBodyAt;
using testing::readU32;
using testing::readFile;
using testing::runVexlor;
using testing::TempDir;
using testing::toHex;
using testing::writeFile;

using Bytes = std::vector<std::uint8_t>;

std::vector<std::string> docLines() {
  return testing::split(testing::readText(testing::dataPath("../../docs/format.md")), '\n');
}

// The annotated dump: lines of a 4-digit hex offset, hex bytes and "| note".
// Each line must start where the previous one ended.
Bytes sampleContainer() {
  static const std::regex line(R"(^([0-9a-f]{4})  ((?:[0-9a-f]{2} )*[0-9a-f]{2}) *\|.*$)");
  Bytes bytes;
  for (const std::string& text : docLines()) {
    std::smatch m;
    if (!std::regex_match(text, m, line)) continue;
    EXPECT_EQ(std::stoul(m[1].str(), nullptr, 16), bytes.size()) << "offset of: " << text;
    std::string hex = m[2].str();
    std::erase(hex, ' ');
    const Bytes chunk = fromHex(hex);
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
  }
  return bytes;
}

// The code span of the table row whose first cell is `label`, without blanks.
std::string cell(const std::string& label) {
  const std::string head = "| " + label + " |";
  for (const std::string& text : docLines()) {
    if (text.compare(0, head.size(), head) != 0) continue;
    const std::size_t open = text.find('`', head.size());
    const std::size_t close = text.find('`', open + 1);
    if (open == std::string::npos || close == std::string::npos) break;
    return text.substr(open + 1, close - open - 1);
  }
  ADD_FAILURE() << "no row \"" << label << "\" in docs/format.md";
  return "";
}

std::string hexCell(const std::string& label) {
  std::string s = cell(label);
  std::erase(s, ' ');
  return s;
}

Bytes derive(const Bytes& secret, std::int32_t iterations) {
  Bytes out(32);
  EXPECT_EQ(deriveKey(secret.data(), static_cast<int>(secret.size()), out.data(), 32, &iterations,
                      iterations, 0, nullptr, false, *Env::Default()),
            0);
  return out;
}

TEST(FormatDocument, SampleContainerOpensWithItsDocumentedPhrase) {
  const Bytes container = sampleContainer();
  ASSERT_GE(container.size(), kFirstBlockAt + kBlockDataAt);
  // The size that the layout predicts from the header length and the one block.
  const std::size_t block = testing::headerEnd(readU32(container, testing::kHeaderLengthAt)) + testing::kVrndSize;
  ASSERT_GE(container.size(), block + kBlockDataAt);
  const std::size_t n = readU32(container, block + testing::kBlockLengthAt);
  EXPECT_EQ(container.size(), block + testing::blockSize(n));

  TempDir dir;
  writeFile(dir.file("sample.txt.vlk"), container);
  const std::string phrase = cell("pass phrase");
  const Bytes plain = fromHex(hexCell("plain text (hex)"));
  ASSERT_FALSE(plain.empty());

  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* says;
  } cases[] = {
      {{"-d", "-k", phrase, "sample.txt.vlk", "out"}, 0, "decrypted"},
      {{"-t", "sample.txt.vlk"}, 0, "outer integrity checked - OK"},
      {{"-T", "-k", phrase, "sample.txt.vlk"}, 0, "full integrity checked - OK"},
      {{"-d", "-k", phrase + "x", "sample.txt.vlk", "wrong"}, 1, "inner VRND hash mismatch"},
  };
  testing::RunOptions options;
  options.cwd = dir.path();
  for (const Case& c : cases) {
    const auto r = runVexlor(c.args, options);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args[0] << "\n" << r.out;
  }
  EXPECT_EQ(readFile(dir.file("out")), plain);
  EXPECT_FALSE(testing::fileExists(dir.file("wrong")));
}

TEST(FormatDocument, WorkedExampleValuesAreTheEnginesOwn) {
  const Bytes c = sampleContainer();
  ASSERT_EQ(c.size(), 292u) << "the worked example is written for the default header";
  const std::string phrase = cell("pass phrase");

  Bytes secret(phrase.begin(), phrase.end());
  secret.insert(secret.end(), c.begin() + testing::kSaltAt, c.begin() + testing::kExtensionLengthAt);
  EXPECT_EQ(toHex(secret), hexCell("phase-1 secret (pass phrase, then salt)"));

  const std::int32_t iterations = static_cast<std::int32_t>(readU32(c, testing::kIterationsAt));
  const Bytes phase1 = derive(secret, iterations);
  EXPECT_EQ(toHex(phase1), hexCell("phase-1 key material (100 iterations)"));
  EXPECT_EQ(iterations, 100);

  {
    VC4 fresh;
    fresh.setKey(phase1.data());
    Bytes stream(8, 0);
    fresh.encrypt(stream.data(), 8);
    EXPECT_EQ(toHex(stream), hexCell("phase-1 keystream, first 8 bytes"));
  }

  VC4 rc4;
  rc4.setKey(phase1.data());
  Bytes vrnd(c.begin() + testing::kVrndAt, c.begin() + kFirstBlockAt);
  rc4.decrypt(vrnd.data() + kVrndBodyAt, testing::kVrndBodyLength);
  const std::uint8_t* innerHash = vrnd.data() + testing::kVrndInnerHashAt;
  EXPECT_EQ(toHex(vrnd.data() + kVrndBodyAt, testing::kVrndMaterialLength), hexCell("VRND key material in the clear"));
  EXPECT_EQ(toHex(innerHash, 20), hexCell("VRND inner hash in the clear"));
  VSHA1 sha1;
  sha1.update(vrnd.data(), testing::kVrndInnerHashAt);
  EXPECT_EQ(toHex(sha1.digest(), 20), toHex(innerHash, 20));
  EXPECT_EQ(rc4.indexI(), 152);
  const std::uint8_t j = rc4.indexJ();
  EXPECT_EQ(toHex(&j, 1), hexCell("RC4 index j after the 152 bytes of phase 1 (i is 152)"));

  const Bytes phase2 = derive(Bytes(vrnd.begin() + kVrndBodyAt, vrnd.begin() + testing::kVrndInnerHashAt), 1);
  EXPECT_EQ(toHex(phase2), hexCell("phase-2 key material (1 iteration)"));

  rc4.setKey(phase2.data());
  Bytes block(c.begin() + kFirstBlockAt, c.end());
  constexpr std::size_t kEnciphered = 32;  // all of the one block's, up to its outer hash
  rc4.decrypt(block.data() + kBlockDataAt, kEnciphered);
  EXPECT_EQ(toHex(block.data() + kBlockDataAt, kEnciphered), hexCell("block bytes 8..39 in the clear"));
  EXPECT_NE(block[kBlockDataAt + kEnciphered - testing::kEofFieldLength] & 0x80, 0)
      << "the only block carries the EOF flag";
}

TEST(FormatDocument, KeyDerivationTestValues) {
  static const std::regex row(R"(^\| `([0-9a-f]+)` \| ([0-9]+) \| `([0-9a-f ]+)` \|$)");
  int rows = 0;
  for (const std::string& text : docLines()) {
    std::smatch m;
    if (!std::regex_match(text, m, row)) continue;
    ++rows;
    std::string expected = m[3].str();
    std::erase(expected, ' ');
    EXPECT_EQ(toHex(derive(fromHex(m[1].str()), std::stoi(m[2].str()))), expected) << text;
  }
  EXPECT_GT(rows, 0) << "no test values found in docs/format.md";
}

// The single terms of the mix table.  Only byte 4 of a and b is set, and
// out[4] receives the one term of i = 4; the zero bytes add t(0, 0) to other
// positions only.
TEST(FormatDocument, MixTermExamples) {
  static const std::regex row(R"(^\| ([0-6]) \| ([0-9]+) \| ([0-9]+) \| ([0-9]+) \|$)");
  int rows = 0;
  for (const std::string& text : docLines()) {
    std::smatch m;
    if (!std::regex_match(text, m, row)) continue;
    ++rows;
    std::uint8_t a[16] = {};
    std::uint8_t b[20] = {};
    std::uint8_t out[16] = {};
    a[4] = static_cast<std::uint8_t>(std::stoi(m[2].str()));
    b[4] = static_cast<std::uint8_t>(std::stoi(m[3].str()));
    mixDigests(a, b, out, std::stoi(m[1].str()));
    EXPECT_EQ(out[4], std::stoi(m[4].str())) << text;
  }
  EXPECT_GT(rows, 0) << "no mix examples found in docs/format.md";
}

}  // namespace
}  // namespace vexlor
