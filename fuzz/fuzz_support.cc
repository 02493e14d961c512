#include "fuzz_support.h"

#include <cstdio>
#include <cstring>

#include "crypto/md5.h"
#include "engine/format.h"
#include "engine/vexlor.h"

namespace vexlor::fuzz {
namespace {

constexpr std::size_t kLengthField = 12;      // u32 header body length L
constexpr std::size_t kIterationsField = 20;  // u32, in every version read
constexpr std::size_t kBodyStart = 16;

std::uint32_t readU32(const std::vector<std::uint8_t>& b, std::size_t at) {
  int pos = static_cast<int>(at);
  return longFromFlat(b.data(), pos);
}

void writeU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t value) {
  int pos = static_cast<int>(at);
  longToFlat(value, b.data(), pos);
}

// MD5 of [from, from + length) written at from + length.
void putMd5(std::vector<std::uint8_t>& b, std::size_t from, std::size_t length) {
  VMD5 md5;
  md5.update(b.data() + from, length);
  std::memcpy(b.data() + from + length, md5.digest(), kDigestFieldLength);
}

bool md5Matches(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t length) {
  VMD5 md5;
  md5.update(b.data() + from, length);
  return std::memcmp(b.data() + from + length, md5.digest(), kDigestFieldLength) == 0;
}

// Length of the header body, when the header lies wholly within the bytes.
bool headerBody(const std::vector<std::uint8_t>& b, std::size_t& length) {
  if (b.size() < kBodyStart) return false;
  const std::uint32_t l = readU32(b, kLengthField);
  if (l > static_cast<std::uint32_t>(kMaxHeaderLength)) return false;
  if (kBodyStart + l + kDigestFieldLength > b.size()) return false;
  length = l;
  return true;
}

}  // namespace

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
  std::size_t l = 0;
  if (!headerBody(bytes, l) || l < kIterationsField + 4 - kBodyStart) return;
  const std::uint32_t iterations = readU32(bytes, kIterationsField);
  if (iterations <= cap) return;
  const bool digestWasRight = md5Matches(bytes, 0, kBodyStart + l);
  writeU32(bytes, kIterationsField, cap);
  if (digestWasRight) putMd5(bytes, 0, kBodyStart + l);
}

void repairOuterDigests(std::vector<std::uint8_t>& bytes) {
  std::size_t l = 0;
  if (!headerBody(bytes, l)) return;
  putMd5(bytes, 0, kBodyStart + l);

  std::size_t at = kBodyStart + l + kDigestFieldLength;
  if (at + kVrndStoredLength > bytes.size()) return;
  putMd5(bytes, at, 8 + kVrndRecordLength);
  at += kVrndStoredLength;

  while (at + 8 <= bytes.size()) {
    const std::int32_t n = static_cast<std::int32_t>(readU32(bytes, at + 4));
    if (n < 0 || n > kMaxBlockDataLength) return;
    const std::size_t e = static_cast<std::size_t>(encipheredLength(n));
    if (at + 8 + e + kDigestFieldLength > bytes.size()) return;
    putMd5(bytes, at, 8 + e);
    at += 8 + e + kDigestFieldLength;
  }
}

}  // namespace vexlor::fuzz
