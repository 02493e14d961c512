// Sealing and opening with a keystream given from outside, and cut in two
// for two threads (the pipelined runs), against the kernels that do it all
// with the cipher: for every data length the same stored bytes, the same
// plain text, the same verdicts and the same cipher state, on the fused and
// the portable paths alike.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "crypto/crypto_paths.h"
#include "crypto/md5.h"
#include "crypto/record_kernels.h"
#include "crypto/vc4.h"
#include "format/layout.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::randomBytes;

// Lengths around every switch inside the kernels: no whole 64-byte block of
// data, one, the batch size, a short last batch, the largest block written
// and the largest one accepted.
const int kLengths[] = {0,   1,   4,   5,   7,   55,   56,   63,   64,   100,  119,   120,
                        183, 184, 185, 247, 248, 1000, 1024, 1080, 4096, 4097, 29999, 30000,
                        30004, 30024};

// A block as the encryption frames it: header, data, room for the inner
// hash, filler and EOF field, with 16 bytes behind for the outer hash.
Bytes frame(int n, std::uint32_t seed) {
  const int length = 8 + encipheredLength(n);
  Bytes block = randomBytes(static_cast<std::size_t>(length + kDigestFieldLength), seed);
  std::memcpy(block.data(), abBlockHeader, 4);
  int pos = 4;
  longToFlat(static_cast<std::uint32_t>(n), block.data(), pos);
  return block;
}

// The next `n` bytes of the cipher's keystream.
Bytes keystream(VC4& cipher, int n) {
  Bytes k(static_cast<std::size_t>(n), 0);
  cipher.encrypt(k.data(), n);
  return k;
}

struct Paths {
  const char* name;
  bool fast;
};

void PrintTo(const Paths& paths, std::ostream* os) { *os << paths.name; }

class KeystreamKernels : public ::testing::TestWithParam<Paths> {
 protected:
  void SetUp() override {
    if (GetParam().fast && !availableCryptoPaths().fusedLoops) {
      GTEST_SKIP() << "this build or CPU has only the portable paths";
    }
    saved_ = selectCryptoPaths(GetParam().fast ? availableCryptoPaths() : CryptoPaths{});
    const Bytes key = randomBytes(16, 77);
    for (VC4* c : {&byCipher_, &bySource_}) c->setKey(key.data());
  }
  void TearDown() override { selectCryptoPaths(saved_); }

  CryptoPaths saved_;
  // Two ciphers in step: one used by the reference kernels, one only as the
  // source of the keystream handed to the others.
  VC4 byCipher_;
  VC4 bySource_;
};

// The lengths run one after another on one stream, so that the keystream of
// each block starts wherever the previous one left the cipher.
TEST_P(KeystreamKernels, SealingGivesTheBytesOfTheCipherKernel) {
  for (const int n : kLengths) {
    const Bytes plain = frame(n, static_cast<std::uint32_t>(n) + 1);
    const int length = 8 + encipheredLength(n);
    Bytes expected = plain;
    ASSERT_EQ(sealDataBlock(byCipher_, expected.data(), n, length), length + 16);
    Bytes got = plain;
    const Bytes k = keystream(bySource_, length - 8);
    ASSERT_EQ(sealDataBlockWith(k.data(), got.data(), n, length), length + 16);
    EXPECT_EQ(got, expected) << "n " << n;
  }
}

TEST_P(KeystreamKernels, OpeningGivesThePlainTextAndVerdictOfTheCipherKernel) {
  VC4 writer;
  const Bytes key = randomBytes(16, 77);
  writer.setKey(key.data());
  // A stored data byte or outer hash byte changed is the outer hash's to
  // find; a wrong keystream byte over the EOF field only the inner hash's.
  struct Damage {
    const char* what;
    int at;  // block offset flipped after sealing; -1 none, -2 wrong keystream, -3 outer hash
    BlockCheck verdict;
  };
  const Damage damages[] = {
      {"intact", -1, BlockCheck::ok},
      {"data byte", 8, BlockCheck::outerMismatch},
      {"outer hash byte", -3, BlockCheck::outerMismatch},
      {"wrong keystream", -2, BlockCheck::innerMismatch},
  };
  for (const int n : kLengths) {
    const int length = 8 + encipheredLength(n);
    const int e = length - 8;
    Bytes stored = frame(n, static_cast<std::uint32_t>(n) + 9);
    sealDataBlock(writer, stored.data(), n, length);
    for (const Damage& d : damages) {
      Bytes input = stored;
      if (d.at >= 0) input[static_cast<std::size_t>(d.at)] ^= 0x01;
      if (d.at == -3) input[static_cast<std::size_t>(length + 15)] ^= 0x80;
      Bytes expected = input;
      const BlockCheck reference = openDataBlock(byCipher_, expected.data(), n, e);
      Bytes k = keystream(bySource_, e);
      if (d.at == -2) k[static_cast<std::size_t>(e - 1)] ^= 0x01;  // the EOF field: inner hash only
      Bytes got = input;
      const BlockCheck verdict = openDataBlockWith(k.data(), got.data(), n, e);
      EXPECT_EQ(verdict, d.verdict) << d.what << ", n " << n;
      if (d.at != -2) {
        EXPECT_EQ(reference, d.verdict) << d.what << ", n " << n;
        // Deciphered alike whatever the verdict.
        EXPECT_EQ(got, expected) << d.what << ", n " << n;
      }
    }
    // The reader's ciphers ran past the block for every damage; the writer
    // sealed it once: bring the writer level for the next block.
    for (std::size_t k = 1; k < std::size(damages); ++k) keystream(writer, e);
  }
}

TEST_P(KeystreamKernels, SealingInTwoStepsGivesTheBytesOfTheWholeKernel) {
  for (const int n : kLengths) {
    const Bytes plain = frame(n, static_cast<std::uint32_t>(n) + 3);
    const int length = 8 + encipheredLength(n);
    Bytes expected = plain;
    sealDataBlock(byCipher_, expected.data(), n, length);
    Bytes got = plain;
    storeInnerHash(got.data(), n, length);
    ASSERT_EQ(encipherDataBlock(bySource_, got.data(), length), length + 16);
    EXPECT_EQ(got, expected) << "n " << n;
  }
  // Both ciphers went the same way.
  EXPECT_EQ(keystream(bySource_, 64), keystream(byCipher_, 64));
}

TEST_P(KeystreamKernels, OpeningInTwoStepsGivesThePlainTextAndVerdictOfTheWholeKernel) {
  VC4 writer;
  const Bytes key = randomBytes(16, 77);
  writer.setKey(key.data());
  for (const int n : kLengths) {
    const int length = 8 + encipheredLength(n);
    const int e = length - 8;
    Bytes stored = frame(n, static_cast<std::uint32_t>(n) + 11);
    sealDataBlock(writer, stored.data(), n, length);
    // Intact, a stored byte changed (the outer hash's to find), and an EOF
    // field deciphered wrong, which only the inner hash sees.
    for (const int damage : {0, 1, 2}) {
      Bytes input = stored;
      if (damage == 1) input[8] ^= 0x01;
      Bytes expected = input;
      Bytes got = input;
      if (damage == 2) {
        expected[static_cast<std::size_t>(length - 1)] ^= 0x01;
        got[static_cast<std::size_t>(length - 1)] ^= 0x01;
        // Repair the outer hash so that only the inner one can object.
        VMD5 outer;
        outer.update(got.data(), length);
        std::memcpy(got.data() + length, outer.digest(), 16);
        std::memcpy(expected.data() + length, outer.digest(), 16);
      }
      const BlockCheck reference = openDataBlock(byCipher_, expected.data(), n, e);
      BlockCheck verdict = decipherDataBlock(bySource_, got.data(), e);
      if (verdict == BlockCheck::ok) verdict = checkInnerHash(got.data(), n, e);
      EXPECT_EQ(verdict, reference) << "damage " << damage << ", n " << n;
      EXPECT_EQ(reference, damage == 0   ? BlockCheck::ok
                           : damage == 1 ? BlockCheck::outerMismatch
                                         : BlockCheck::innerMismatch)
          << "damage " << damage << ", n " << n;
      EXPECT_EQ(got, expected) << "damage " << damage << ", n " << n;
    }
    for (int k = 1; k < 3; ++k) keystream(writer, e);
  }
  EXPECT_EQ(keystream(bySource_, 64), keystream(byCipher_, 64));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, KeystreamKernels,
                         ::testing::Values(Paths{"portable", false}, Paths{"fast", true}),
                         [](const ::testing::TestParamInfo<Paths>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vexlor
