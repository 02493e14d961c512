// The fast code paths against the portable ones: the SHA extensions, the wide
// RC4 loop and the fused MD5/SHA-1/RC4 loops must give the same bytes and
// leave the objects in the same state on every input, including lengths that
// end mid-block and states that do not start at zero.  The known-answer tests
// of each primitive run on whichever path the build selects; CI builds once
// with the portable option, so they cover both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "crypto/crypto_paths.h"
#include "crypto/digest_cores.h"
#include "crypto/rc4_core.h"
#include "crypto/dual_digest.h"
#include "crypto/fused_blocks.h"
#include "crypto/key_mix.h"
#include "crypto/md5.h"
#include "crypto/sha1.h"
#include "crypto/vc4.h"
#include "crypto/record_kernels.h"
#include "keys/key_derivation.h"
#include "platform/env.h"
#include "support/container_layout.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

using testing::randomBytes;
using testing::toHex;

bool fastPathsAvailable() { return availableCryptoPaths().fusedLoops; }

#define SKIP_WITHOUT_FAST_PATHS() \
  if (!fastPathsAvailable()) GTEST_SKIP() << "this build or CPU has only the portable paths"

// RC4 exactly as defined, byte by byte, as the reference for the stream.
struct PlainRc4 {
  std::uint8_t s[256];
  std::uint8_t i = 0, j = 0;
  explicit PlainRc4(const std::uint8_t* key) {
    for (int n = 0; n < 256; ++n) s[n] = static_cast<std::uint8_t>(n);
    std::uint8_t x = 0;
    for (int n = 0; n < 256; ++n) {
      x = static_cast<std::uint8_t>(x + s[n] + key[n % 16]);
      std::swap(s[n], s[x]);
    }
  }
  void crypt(std::uint8_t* p, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
      i = static_cast<std::uint8_t>(i + 1);
      j = static_cast<std::uint8_t>(j + s[i]);
      std::swap(s[i], s[j]);
      p[k] ^= s[static_cast<std::uint8_t>(s[i] + s[j])];
    }
  }
};

std::string md5Of(VMD5& d) { return toHex(d.digest(), 16); }
std::string sha1Of(VSHA1& d) { return toHex(d.digest(), 20); }

// The a and b digests hold the same state, counts and buffered bytes as well
// as chaining values: they agree after the same further bytes.
void expectSameDigests(VMD5& md5a, VMD5& md5b, VSHA1& sha1a, VSHA1& sha1b, const std::string& tail,
                       const std::string& what) {
  for (VMessageDigest* d : std::initializer_list<VMessageDigest*>{&md5a, &md5b, &sha1a, &sha1b}) {
    d->update(tail.data(), static_cast<int>(tail.size()));
  }
  EXPECT_EQ(md5Of(md5a), md5Of(md5b)) << what;
  EXPECT_EQ(sha1Of(sha1a), sha1Of(sha1b)) << what;
}

TEST(FastPaths, ShaExtensionsEqualPortableCompression) {
  if (!availableCryptoPaths().shaExtensions) GTEST_SKIP() << "no SHA extensions here";
#ifdef VEXLOR_HAVE_SHANI
  const auto data = randomBytes(64 * 40, 11);
  for (std::uint32_t seed = 0; seed < 8; ++seed) {
    // Arbitrary chaining values, not only the initial ones.
    const auto start = randomBytes(20, 100 + seed);
    std::uint32_t portable[5], fast[5];
    std::memcpy(portable, start.data(), 20);
    std::memcpy(fast, start.data(), 20);
    const std::size_t blocks = 1 + seed * 5;
    sha1BlocksPortable(portable, data.data() + seed, blocks);
    sha1BlocksShaNi(fast, data.data() + seed, blocks);
    EXPECT_EQ(toHex(reinterpret_cast<std::uint8_t*>(fast), 20),
              toHex(reinterpret_cast<std::uint8_t*>(portable), 20))
        << blocks << " blocks";
  }
#endif
}

bool samePaths(const CryptoPaths& a, const CryptoPaths& b) {
  return a.shaExtensions == b.shaExtensions && a.fusedLoops == b.fusedLoops && a.vectorMix == b.vectorMix;
}

// One thread narrowed to the portable code leaves every other on the
// available paths, and its digests still equal theirs; the scope gives the
// thread its paths back.
TEST(FastPaths, ANarrowedThreadLeavesTheOthersOnTheAvailablePaths) {
  const auto data = randomBytes(3000, 8);
  auto digests = [&data] {
    VMD5 md5;
    VSHA1 sha1;
    md5.update(data.data(), static_cast<int>(data.size()));
    sha1.update(data.data(), static_cast<int>(data.size()));
    return toHex(md5.digest(), 16) + toHex(sha1.digest(), 20);
  };
  const std::string expected = digests();
  {
    ScopedPortableCrypto portable;
    EXPECT_TRUE(samePaths(cryptoPaths(), CryptoPaths{}));
    CryptoPaths seen;
    std::string theirs;
    std::thread other([&] {
      seen = cryptoPaths();
      theirs = digests();
    });
    other.join();
    EXPECT_TRUE(samePaths(seen, availableCryptoPaths()));
    EXPECT_EQ(theirs, expected);
    EXPECT_EQ(digests(), expected);
  }
  EXPECT_TRUE(samePaths(cryptoPaths(), availableCryptoPaths()));
}

// Lengths around the block and padding boundaries, fed in uneven pieces with
// digests taken in between, on both paths.
TEST(FastPaths, DigestObjectsAgreeAcrossPaths) {
  const auto data = randomBytes(5000, 3);
  for (std::size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 4999u}) {
    std::vector<std::string> results[2];
    for (int fast = 0; fast < 2; ++fast) {
      const CryptoPaths saved = selectCryptoPaths(fast ? availableCryptoPaths() : CryptoPaths{});
      VMD5 md5;
      VSHA1 sha1;
      std::size_t done = 0;
      for (std::size_t piece = 1; done < size; piece = piece * 3 + 1) {
        const std::size_t n = std::min(piece, size - done);
        md5.update(data.data() + done, static_cast<int>(n));
        sha1.update(data.data() + done, static_cast<int>(n));
        done += n;
        results[fast].push_back(md5Of(md5) + sha1Of(sha1));
      }
      results[fast].push_back(md5Of(md5) + sha1Of(sha1));
      selectCryptoPaths(saved);
    }
    EXPECT_EQ(results[1], results[0]) << size;
  }
}

TEST(FastPaths, WideRc4EqualsTheDefinition) {
  const auto key = randomBytes(16, 21);
  // Lengths on both sides of the switch to the widened loop, and of its
  // eight-byte steps, in one continuing stream with a re-keying in between.
  const std::vector<std::size_t> pieces = {0, 1, 7, 8, 9, 255, 256, 257, 1000, 3, 30004, 64};
  VC4 ours;
  ours.setKey(key.data());
  PlainRc4 reference(key.data());
  std::size_t total = 0;
  for (std::size_t n : pieces) {
    auto a = randomBytes(n, static_cast<std::uint32_t>(n + total));
    auto b = a;
    ours.encrypt(a.data(), static_cast<int>(n));
    reference.crypt(b.data(), n);
    ASSERT_EQ(a, b) << "piece of " << n << " after " << total;
    total += n;
    if (n == 1000) {
      ours.setKey(key.data() + 0);  // re-keying keeps i and j in both
      PlainRc4 rekeyed(key.data());
      rekeyed.i = reference.i;
      rekeyed.j = reference.j;
      reference = rekeyed;
    }
  }
  EXPECT_EQ(ours.indexI(), reference.i);
  EXPECT_EQ(ours.indexJ(), reference.j);
  auto a = randomBytes(300, 5), b = a;
  ours.encrypt(a.data(), 300);
  reference.crypt(b.data(), 300);
  EXPECT_EQ(a, b) << "the permutation went back into the object intact";
}

// The fused loops against the same calls one after another, from digests
// that already hold some blocks and a cipher deep into its stream (and so at
// every rotation of its index i).
TEST(FastPaths, FusedLoopsEqualTheCallsTheyReplace) {
  SKIP_WITHOUT_FAST_PATHS();
  const auto key = randomBytes(16, 31);
  const auto prefix = randomBytes(128, 32);
  for (std::size_t steps : {0u, 1u, 2u, 5u, 7u, 100u}) {
    for (int skipped : {0, 1, 63, 64, 191, 200, 255}) {
      const auto record = randomBytes(64 * (steps + 2) + 40, static_cast<std::uint32_t>(steps + 33));
      for (int open = 0; open < 2; ++open) {
        VMD5 md5a, md5b;
        VSHA1 sha1a, sha1b;
        VC4 rc4a, rc4b;
        md5a.update(prefix.data(), 128);
        md5b.update(prefix.data(), 128);
        sha1a.update(prefix.data(), 64);
        sha1b.update(prefix.data(), 64);
        rc4a.setKey(key.data());
        rc4b.setKey(key.data());
        std::vector<std::uint8_t> skip(static_cast<std::size_t>(skipped) + 300);
        rc4a.encrypt(skip.data(), static_cast<int>(skip.size()));
        rc4b.encrypt(skip.data(), static_cast<int>(skip.size()));

        auto fused = record, plain = record;
        if (open) {
          fusedOpenSteps(md5a, sha1a, rc4a, fused.data(), steps);
        } else {
          fusedSealSteps(md5a, sha1a, rc4a, fused.data(), steps);
        }
        for (std::size_t t = 0; t < steps; ++t) {
          std::uint8_t* p = plain.data() + 64 * t;
          md5b.update(p + (open ? 128 : 0), 64);
          sha1b.update(p + (open ? 0 : 128), 64);
          rc4b.encrypt(p + 64, 64);
        }
        const std::string what = (open ? "open " : "seal ") + std::to_string(steps) + " steps after " +
                                 std::to_string(skipped);
        EXPECT_EQ(fused, plain) << what;
        expectSameDigests(md5a, md5b, sha1a, sha1b, "tail", what);
        EXPECT_EQ(rc4a.indexI(), rc4b.indexI()) << what;
        EXPECT_EQ(rc4a.indexJ(), rc4b.indexJ()) << what;
        auto restA = randomBytes(300, 35), restB = restA;
        rc4a.encrypt(restA.data(), 300);
        rc4b.encrypt(restB.data(), 300);
        EXPECT_EQ(restA, restB) << "permutation after " << what;
      }
    }
  }
  // The two-way loop, which the hashing runs use.
  for (std::size_t blocks : {0u, 1u, 9u}) {
    const auto data = randomBytes(64 * blocks, 36);
    VMD5 md5a, md5b;
    VSHA1 sha1a, sha1b;
    fusedMd5Sha1(md5a, data.data(), sha1a, data.data(), blocks);
    md5b.update(data.data(), static_cast<int>(data.size()));
    sha1b.update(data.data(), static_cast<int>(data.size()));
    expectSameDigests(md5a, md5b, sha1a, sha1b, "x", std::to_string(blocks) + " blocks");
  }
}

// A data block as the encryption lays it out: header, data, room for the
// inner hash, filler and EOF field.
std::vector<std::uint8_t> layOutBlock(int n, std::uint32_t seed) {
  const auto size = static_cast<std::size_t>(n);
  std::vector<std::uint8_t> block(testing::blockSize(size), 0);
  std::memcpy(block.data(), "BLOK", 4);
  testing::putU32(block, testing::kBlockLengthAt, static_cast<std::uint32_t>(n));
  const auto data = randomBytes(size, seed);
  std::memcpy(block.data() + testing::kBlockDataAt, data.data(), data.size());
  const auto tail = randomBytes(testing::blockDigestAt(size) - testing::blockGapAt(size), seed + 1);
  std::memcpy(block.data() + testing::blockGapAt(size), tail.data(), tail.size());
  return block;
}

// Sealing and opening on both paths: the same stored bytes, the same cipher
// state, the same verdicts on intact and damaged blocks.  The sizes cover the
// switch between the fused and the plain code and a full 30004-byte chunk.
TEST(FastPaths, RecordPipelineAgreesAcrossPaths) {
  const auto key = randomBytes(16, 41);
  const std::vector<int> sizes = {1, 4, 5, 100, 119, 120, 183, 184, 185, 200, 247, 248, 300,
                                  1000, 4096, 29999, 30004};
  std::vector<std::uint8_t> sealed[2];
  std::string states[2];
  for (int fast = 0; fast < 2; ++fast) {
    const CryptoPaths saved = selectCryptoPaths(fast ? availableCryptoPaths() : CryptoPaths{});
    VC4 writer, reader;
    writer.setKey(key.data());
    reader.setKey(key.data());
    for (int n : sizes) {
      auto block = layOutBlock(n, static_cast<std::uint32_t>(n));
      const auto original = block;
      const int length = static_cast<int>(block.size()) - 16;
      ASSERT_EQ(sealDataBlock(writer, block.data(), n, length), length + 16);
      sealed[fast].insert(sealed[fast].end(), block.begin(), block.end());

      const int e = length - 8;
      auto opened = block;
      ASSERT_EQ(openDataBlock(reader, opened.data(), n, e), BlockCheck::ok) << n;
      EXPECT_TRUE(std::equal(original.begin(), original.begin() + 8 + n, opened.begin())) << n;
      EXPECT_TRUE(std::equal(original.begin() + 28 + n, original.begin() + length, opened.begin() + 28 + n))
          << n;
      EXPECT_EQ(checkOuterHash(block.data(), e), BlockCheck::ok) << n;
    }
    states[fast] = std::to_string(writer.indexI()) + "/" + std::to_string(writer.indexJ()) + " " +
                   std::to_string(reader.indexI()) + "/" + std::to_string(reader.indexJ());
    selectCryptoPaths(saved);
  }
  EXPECT_EQ(sealed[1], sealed[0]);
  EXPECT_EQ(states[1], states[0]);
}

TEST(FastPaths, DamageIsFoundOnBothPaths) {
  const auto key = randomBytes(16, 51);
  for (int fast = 0; fast < 2; ++fast) {
    const CryptoPaths saved = selectCryptoPaths(fast ? availableCryptoPaths() : CryptoPaths{});
    for (int n : {5, 300, 30004}) {
      VC4 writer;
      writer.setKey(key.data());
      auto block = layOutBlock(n, 7);
      const int length = static_cast<int>(block.size()) - 16;
      sealDataBlock(writer, block.data(), n, length);
      const int e = length - 8;

      // A stored byte changed anywhere breaks the outer hash.
      for (int at : {0, 8, 8 + n / 2, 8 + n, length - 1, length + 15}) {
        auto bad = block;
        bad[static_cast<std::size_t>(at)] ^= 0x01;
        VC4 reader;
        reader.setKey(key.data());
        EXPECT_EQ(openDataBlock(reader, bad.data(), n, e), BlockCheck::outerMismatch)
            << "fast " << fast << " n " << n << " byte " << at;
        EXPECT_EQ(checkOuterHash(bad.data(), e), BlockCheck::outerMismatch);
      }
      // The wrong key passes the outer hash and fails the inner one.
      auto wrongKey = key;
      wrongKey[0] ^= 1;
      VC4 reader;
      reader.setKey(wrongKey.data());
      auto copy = block;
      EXPECT_EQ(openDataBlock(reader, copy.data(), n, e), BlockCheck::innerMismatch)
          << "fast " << fast << " n " << n;
    }
    selectCryptoPaths(saved);
  }
}

// Two stored blocks' outer hashes taken side by side give each block's own
// verdict: lengths either side of the 64-byte block bounds, equal and
// unequal (either one the shorter), with either, both or neither damaged.
TEST(FastPaths, TwoOuterHashesAtOnceGiveEachBlocksOwnVerdict) {
  auto storedBlock = [](int e, std::uint32_t seed) {
    auto block = randomBytes(static_cast<std::size_t>(8 + e + 16), seed);
    storeOuterHash(block.data(), 8 + e);
    return block;
  };
  const std::vector<int> lengths = {0, 1, 55, 56, 57, 63, 64, 120, 4000, 30024 + 20 + 1};
  for (const int firstE : lengths) {
    for (const int secondE : lengths) {
      for (int damaged = 0; damaged < 4; ++damaged) {
        auto first = storedBlock(firstE, static_cast<std::uint32_t>(firstE) + 1);
        auto second = storedBlock(secondE, static_cast<std::uint32_t>(secondE) + 1000);
        if (damaged & 1) first[static_cast<std::size_t>(firstE / 2 + 3)] ^= 0x10;
        if (damaged & 2) second[second.size() - 1] ^= 0x80;
        BlockCheck a = BlockCheck::innerMismatch, b = BlockCheck::innerMismatch;
        checkOuterHashes(first.data(), firstE, &a, second.data(), secondE, &b);
        EXPECT_EQ(a, checkOuterHash(first.data(), firstE)) << firstE << " " << secondE << " " << damaged;
        EXPECT_EQ(b, checkOuterHash(second.data(), secondE)) << firstE << " " << secondE << " " << damaged;
        EXPECT_EQ(a == BlockCheck::ok, (damaged & 1) == 0);
        EXPECT_EQ(b == BlockCheck::ok, (damaged & 2) == 0);
      }
    }
  }
}

// The calling thread beside a worker that runs the cipher takes the hashes
// of two records about to go to the worker and of two the worker finished
// in one pass: each block must come out as from the hash taken alone, on
// both paths, whichever of the four is the shortest (down to none of them
// holding a whole 64-byte block before its inner hash).
TEST(FastPaths, HashesOfTwoStagesAtOnceEqualEachTakenAlone) {
  // Each of the four the shortest in turn: no whole block; 50 bytes, where
  // the inner hash field lies across the end of the first block; one
  // block and a few bytes.
  std::vector<std::vector<int>> quads = {{30004, 30004, 30004, 30004}, {1, 1, 1, 1}};
  for (const int shortest : {1, 50, 57}) {
    for (int k = 0; k < 4; ++k) {
      std::vector<int> quad = {30004, 4000, 30004, 4000};
      quad[static_cast<std::size_t>(k)] = shortest;
      quads.push_back(quad);
    }
  }
  for (int fast = 0; fast < 2; ++fast) {
    const CryptoPaths saved = selectCryptoPaths(fast ? availableCryptoPaths() : CryptoPaths{});
    for (const auto& quad : quads) {
      const std::string what = "fast " + std::to_string(fast) + ", data lengths " + std::to_string(quad[0]) + " " +
                               std::to_string(quad[1]) + " " + std::to_string(quad[2]) + " " +
                               std::to_string(quad[3]);
      std::vector<std::uint8_t> blocks[4], alone[4];
      for (int k = 0; k < 4; ++k) blocks[k] = layOutBlock(quad[k], static_cast<std::uint32_t>(7 * k + quad[k]));
      auto lengthOf = [&](int k) { return static_cast<int>(blocks[k].size()) - 16; };
      auto hashed = [&](int k) { return HashedBlock{blocks[k].data(), quad[k], lengthOf(k)}; };

      // Sealing: inner hashes of the first two, outer hashes of the others.
      for (int k = 0; k < 4; ++k) {
        alone[k] = blocks[k];
        if (k < 2) storeInnerHash(alone[k].data(), quad[k], lengthOf(k));
        if (k >= 2) storeOuterHash(alone[k].data(), lengthOf(k));
      }
      const HashedBlock plain[2] = {hashed(0), hashed(1)}, enciphered[2] = {hashed(2), hashed(3)};
      storeInnerAndOuterHashes(plain, enciphered);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(blocks[k], alone[k]) << what << ", sealing, block " << k;
      auto pair = alone;
      storeOuterHashes(pair[0].data(), lengthOf(0), pair[1].data(), lengthOf(1));
      storeOuterHash(alone[0].data(), lengthOf(0));
      storeOuterHash(alone[1].data(), lengthOf(1));
      EXPECT_EQ(pair[0], alone[0]) << what << ", two outer hashes";
      EXPECT_EQ(pair[1], alone[1]) << what << ", two outer hashes";

      // Opening: the first two as stored (inner hash, then outer hash over
      // it), the others as deciphered (an inner hash of their own); either
      // verdict of either block broken by one changed byte, the others intact.
      storeInnerHash(alone[2].data(), quad[2], lengthOf(2));
      storeInnerHash(alone[3].data(), quad[3], lengthOf(3));
      for (int damaged = 0; damaged < 16; ++damaged) {
        for (int k = 0; k < 4; ++k) {
          blocks[k] = alone[k];
          if (damaged & (1 << k)) blocks[k][8 + static_cast<std::size_t>(quad[k]) / 2] ^= 0x20;
        }
        const HashedBlock stored[2] = {{blocks[0].data(), quad[0], lengthOf(0) - 8},
                                       {blocks[1].data(), quad[1], lengthOf(1) - 8}};
        const HashedBlock deciphered[2] = {{blocks[2].data(), quad[2], lengthOf(2) - 8},
                                           {blocks[3].data(), quad[3], lengthOf(3) - 8}};
        BlockCheck outer[2] = {BlockCheck::innerMismatch, BlockCheck::innerMismatch};
        BlockCheck inner[2] = {BlockCheck::outerMismatch, BlockCheck::outerMismatch};
        checkOuterAndInnerHashes(stored, outer, deciphered, inner);
        for (int k = 0; k < 2; ++k) {
          const std::string which = what + ", damaged " + std::to_string(damaged) + ", block ";
          EXPECT_EQ(outer[k], checkOuterHash(blocks[k].data(), stored[k].length)) << which << k;
          EXPECT_EQ(outer[k] == BlockCheck::ok, (damaged & (1 << k)) == 0) << which << k;
          EXPECT_EQ(inner[k], checkInnerHash(blocks[2 + k].data(), quad[2 + k], deciphered[k].length))
              << which << 2 + k;
          EXPECT_EQ(inner[k] == BlockCheck::ok, (damaged & (4 << k)) == 0) << which << 2 + k;
        }
      }
    }
    selectCryptoPaths(saved);
  }
}

TEST(FastPaths, HashingRunDigestsEqualOneWholeDigest) {
  const auto data = randomBytes(100000, 61);
  VMD5 wholeMd5;
  VSHA1 wholeSha1;
  {
    ScopedPortableCrypto portable;
    wholeMd5.update(data.data(), static_cast<int>(data.size()));
    wholeSha1.update(data.data(), static_cast<int>(data.size()));
  }
  // Chunks of the pipeline's size and odd ones, so the fused part starts at
  // every offset within a block.
  for (int chunk : {30004, 1, 63, 65, 4097}) {
    VMD5 md5;
    VSHA1 sha1;
    for (std::size_t done = 0; done < data.size();) {
      const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(chunk), data.size() - done));
      updateBoth(md5, sha1, data.data() + done, n);
      done += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(md5Of(md5), md5Of(wholeMd5)) << chunk;
    EXPECT_EQ(sha1Of(sha1), sha1Of(wholeSha1)) << chunk;
  }
}


// The seven mixes at once equal mathHash operation by operation, on random
// bytes and on the extremes where carries, borrows and products overflow.
TEST(FastPaths, AllMixesAtOnceEqualMathHash) {
  std::vector<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> inputs;
  for (std::uint32_t seed = 0; seed < 200; ++seed) {
    inputs.push_back({randomBytes(16, 2 * seed + 1), randomBytes(20, 2 * seed + 2)});
  }
  for (std::uint8_t x : {0, 1, 127, 128, 254, 255}) {
    for (std::uint8_t y : {0, 1, 127, 128, 254, 255}) {
      inputs.push_back({std::vector<std::uint8_t>(16, x), std::vector<std::uint8_t>(20, y)});
    }
  }
  for (const auto& [k, h] : inputs) {
    std::uint8_t expected[112];
    for (int op = 0; op < 7; ++op) mixDigests(k.data(), h.data(), expected + 16 * op, op);
    std::uint8_t fast[112], portable[112];
    mixAllOperations(k.data(), h.data(), fast);
    mixAllOperationsPortable(k.data(), h.data(), portable);
    ASSERT_EQ(toHex(fast, 112), toHex(expected, 112)) << toHex(k) << " " << toHex(h);
    ASSERT_EQ(toHex(portable, 112), toHex(expected, 112)) << toHex(k) << " " << toHex(h);
  }
}

// The derivation on both paths against the independent implementation's
// results.
TEST(FastPaths, KeyDerivationAgreesAcrossPathsAndWithTheVectors) {
  const auto rows = testing::dataLines("interop/key_derivation.tsv");
  ASSERT_FALSE(rows.empty());
  for (int fast = 0; fast < 2; ++fast) {
    const CryptoPaths saved = selectCryptoPaths(fast ? availableCryptoPaths() : CryptoPaths{});
    for (const std::string& row : rows) {
      const auto f = testing::split(row, '\t');
      ASSERT_EQ(f.size(), 3u) << row;
      const auto secret = testing::fromHex(f[0]);
      std::int32_t iterations = std::stoi(f[1]);
      std::uint8_t out[32];
      ASSERT_EQ(deriveKey(secret.data(), static_cast<int>(secret.size()), out, 32, &iterations, iterations,
                          0, nullptr, false, *Env::Default()),
                0);
      EXPECT_EQ(toHex(out, 32), f[2]) << "fast " << fast << ": " << row;
    }
    selectCryptoPaths(saved);
  }
}

// The derivation keeps its own pending buffer and pads in place; the plain
// digest objects fed the same bytes are the reference.  Every secret length
// up to a few blocks and across the buffer's size, so each iteration's mix,
// secret and padding start at every offset within a block, on each path.
TEST(FastPaths, KeyDerivationEqualsThePlainDigestObjectsAtEveryLength) {
  auto plain = [&](const std::vector<std::uint8_t>& secret, int iterations) {
    VMD5 md5;
    VSHA1 sha1;
    std::uint8_t k[32], h[40], m[112];
    const int n = static_cast<int>(secret.size());
    md5.update(secret.data(), n);
    sha1.update(secret.data(), n);
    std::memcpy(k, md5.digest(), 16);
    std::memcpy(h, sha1.digest(), 20);
    for (int round = 0; round <= iterations; ++round) {
      for (int op = 0; op < 7; ++op) mixDigests(k, h, m + 16 * op, op);
      md5.update(m, 112);
      md5.update(secret.data(), n);
      sha1.update(m, 112);
      sha1.update(secret.data(), n);
      const bool last = round == iterations;  // kept beside the latest
      std::memcpy(k + (last ? 16 : 0), md5.digest(), 16);
      std::memcpy(h + (last ? 20 : 0), sha1.digest(), 20);
    }
    std::uint8_t out[32];
    for (int i = 0; i < 32; ++i) out[i] = static_cast<std::uint8_t>(k[i] ^ h[i]);
    return toHex(out, 32);
  };
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (std::size_t n = 300; n <= 460; ++n) lengths.push_back(n);
  lengths.push_back(1000);
  const auto bytes = randomBytes(1000, 97);
  // The fused loops finish and mix the digests in one pass only with the
  // vector mix; without it they hand the digests on through memory.
  CryptoPaths fusedByteMix = availableCryptoPaths();
  fusedByteMix.vectorMix = false;
  const struct {
    const char* name;
    CryptoPaths paths;
  } selections[] = {
      {"portable", CryptoPaths{}},
      {"fused loops, byte mix", fusedByteMix},
      {"available", availableCryptoPaths()},
  };
  for (const auto& [name, paths] : selections) {
    const CryptoPaths saved = selectCryptoPaths(paths);
    for (std::size_t length : lengths) {
      const std::vector<std::uint8_t> secret(bytes.begin(), bytes.begin() + static_cast<long>(length));
      for (std::int32_t count : {1, 3}) {
        std::uint8_t out[32];
        std::int32_t n = count;
        ASSERT_EQ(deriveKey(secret.data(), static_cast<int>(length), out, 32, &n, count, 0, nullptr, false,
                            *Env::Default()),
                  0);
        ASSERT_EQ(toHex(out, 32), plain(secret, count))
            << name << " length " << length << " count " << count;
      }
    }
    selectCryptoPaths(saved);
  }
}

}  // namespace
}  // namespace vexlor
