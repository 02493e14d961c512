// One 30004-byte data block sealed and opened: through the record pipeline
// on each code path, and with libcrypto's primitives one after another.  The
// hashing runs' chunk digests too.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "crypto/crypto_paths.h"
#include "crypto/dual_digest.h"
#include "crypto/record_kernels.h"
#include "crypto/vc4.h"
#include "format/layout.h"
#include "keystream_piece.h"
#include "libcrypto_reference.h"

namespace vexlor::bench {
namespace {

constexpr int kN = kChunkLength;
constexpr int kE = encipheredLength(kN);
constexpr int kLength = 8 + kE;  // up to the end of the EOF field
const std::uint8_t kKey[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

std::vector<std::uint8_t> plainBlock() {
  std::vector<std::uint8_t> b(kRecordBufferLength, 0);
  const std::uint8_t header[8] = {'B', 'L', 'O', 'K', 0, 0, kN >> 8, kN & 0xFF};
  std::memcpy(b.data(), header, 8);
  for (int k = 0; k < kN; ++k) b[static_cast<std::size_t>(8 + k)] = static_cast<std::uint8_t>(k * 13);
  return b;
}

CryptoPaths pathsFor(const benchmark::State& state) {
  return state.range(0) != 0 ? availableCryptoPaths() : CryptoPaths{};
}

void BM_SealBlock(benchmark::State& state) {
  const CryptoPaths saved = selectCryptoPaths(pathsFor(state));
  const auto plain = plainBlock();
  auto block = plain;
  VC4 c;
  c.setKey(kKey);
  for (auto _ : state) {
    // Re-sealing the same bytes each time; only the data lengths matter.
    benchmark::DoNotOptimize(sealDataBlock(c, block.data(), kN, kLength));
  }
  state.SetBytesProcessed(state.iterations() * kN);
  selectCryptoPaths(saved);
}
BENCHMARK(BM_SealBlock)->ArgName("fast")->Arg(0)->Arg(1);

// Each round opens a freshly sealed copy with a fresh cipher, so that the
// hashes match and all the work is done.
void BM_OpenBlock(benchmark::State& state) {
  const CryptoPaths saved = selectCryptoPaths(pathsFor(state));
  auto sealed = plainBlock();
  {
    VC4 writer;
    writer.setKey(kKey);
    sealDataBlock(writer, sealed.data(), kN, kLength);
  }
  auto block = sealed;
  for (auto _ : state) {
    std::memcpy(block.data(), sealed.data(), kLength + 16);
    VC4 reader;
    reader.setKey(kKey);
    if (openDataBlock(reader, block.data(), kN, kE) != BlockCheck::ok) state.SkipWithError("no match");
  }
  state.SetBytesProcessed(state.iterations() * kN);
  selectCryptoPaths(saved);
}
BENCHMARK(BM_OpenBlock)->ArgName("fast")->Arg(0)->Arg(1);

// The work of one pipeline worker on a block, the keystream handed in: what
// each added worker contributes, against the keystream thread's RC4 alone.
void BM_SealBlockWithKeystream(benchmark::State& state) {
  const CryptoPaths saved = selectCryptoPaths(pathsFor(state));
  auto block = plainBlock();
  std::vector<std::uint8_t> keystream(static_cast<std::size_t>(kE), 0);
  VC4 c;
  c.setKey(kKey);
  c.encrypt(keystream.data(), kE);
  for (auto _ : state) {
    benchmark::DoNotOptimize(sealDataBlockWith(keystream.data(), block.data(), kN, kLength));
  }
  state.SetBytesProcessed(state.iterations() * kN);
  selectCryptoPaths(saved);
}
BENCHMARK(BM_SealBlockWithKeystream)->ArgName("fast")->Arg(0)->Arg(1);

void BM_OpenBlockWithKeystream(benchmark::State& state) {
  const CryptoPaths saved = selectCryptoPaths(pathsFor(state));
  auto sealed = plainBlock();
  std::vector<std::uint8_t> keystream(static_cast<std::size_t>(kE), 0);
  VC4 c;
  c.setKey(kKey);
  c.encrypt(keystream.data(), kE);
  sealDataBlockWith(keystream.data(), sealed.data(), kN, kLength);
  auto block = sealed;
  for (auto _ : state) {
    std::memcpy(block.data(), sealed.data(), kLength + 16);
    if (openDataBlockWith(keystream.data(), block.data(), kN, kE) != BlockCheck::ok) {
      state.SkipWithError("no match");
    }
  }
  state.SetBytesProcessed(state.iterations() * kN);
  selectCryptoPaths(saved);
}
BENCHMARK(BM_OpenBlockWithKeystream)->ArgName("fast")->Arg(0)->Arg(1);

// The two halves of a block on two threads: the cipher's thread runs RC4
// with the outer hash fused alongside, the calling thread the inner hash.
// The slower of the two is the run's pace.
void BM_EncipherBlock(benchmark::State& state) {
  const CryptoPaths saved = selectCryptoPaths(pathsFor(state));
  auto block = plainBlock();
  VC4 c;
  c.setKey(kKey);
  for (auto _ : state) benchmark::DoNotOptimize(encipherDataBlock(c, block.data(), kLength));
  state.SetBytesProcessed(state.iterations() * kN);
  selectCryptoPaths(saved);
}
BENCHMARK(BM_EncipherBlock)->ArgName("fast")->Arg(0)->Arg(1);

void BM_DecipherBlock(benchmark::State& state) {
  const CryptoPaths saved = selectCryptoPaths(pathsFor(state));
  auto block = plainBlock();
  VC4 c;
  c.setKey(kKey);
  for (auto _ : state) benchmark::DoNotOptimize(decipherDataBlock(c, block.data(), kE));
  state.SetBytesProcessed(state.iterations() * kN);
  selectCryptoPaths(saved);
}
BENCHMARK(BM_DecipherBlock)->ArgName("fast")->Arg(0)->Arg(1);

void BM_InnerHashOfBlock(benchmark::State& state) {
  const CryptoPaths saved = selectCryptoPaths(pathsFor(state));
  auto block = plainBlock();
  for (auto _ : state) {
    storeInnerHash(block.data(), kN, kLength);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(state.iterations() * kN);
  selectCryptoPaths(saved);
}
BENCHMARK(BM_InnerHashOfBlock)->ArgName("fast")->Arg(0)->Arg(1);

// The keystream thread's share: RC4 over zero bytes, in its pieces.
void BM_KeystreamPiece(benchmark::State& state) {
  std::vector<std::uint8_t> piece(kKeystreamPiece, 0);
  VC4 c;
  c.setKey(kKey);
  for (auto _ : state) {
    makeKeystreamPiece(c, piece.data(), kKeystreamPiece);
    benchmark::DoNotOptimize(piece.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(piece.size()));
}
BENCHMARK(BM_KeystreamPiece);

void BM_SealBlockLibcrypto(benchmark::State& state) {
  auto block = plainBlock();
  ReferenceRc4* c = newReferenceRc4(kKey);
  for (auto _ : state) {
    referenceSeal(c, block.data(), kN, kLength);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(state.iterations() * kN);
  deleteReferenceRc4(c);
}
BENCHMARK(BM_SealBlockLibcrypto);

void BM_OpenBlockLibcrypto(benchmark::State& state) {
  auto sealed = plainBlock();
  ReferenceRc4* writer = newReferenceRc4(kKey);
  referenceSeal(writer, sealed.data(), kN, kLength);
  deleteReferenceRc4(writer);
  auto block = sealed;
  for (auto _ : state) {
    std::memcpy(block.data(), sealed.data(), kLength + 16);
    ReferenceRc4* reader = newReferenceRc4(kKey);
    if (!referenceOpen(reader, block.data(), kN, kE)) state.SkipWithError("no match");
    deleteReferenceRc4(reader);
  }
  state.SetBytesProcessed(state.iterations() * kN);
}
BENCHMARK(BM_OpenBlockLibcrypto);

void BM_UpdateBoth(benchmark::State& state) {
  const CryptoPaths saved = selectCryptoPaths(pathsFor(state));
  const auto data = plainBlock();
  VMD5 md5;
  VSHA1 sha1;
  for (auto _ : state) updateBoth(md5, sha1, data.data(), kN);
  benchmark::DoNotOptimize(md5.digest());
  benchmark::DoNotOptimize(sha1.digest());
  state.SetBytesProcessed(state.iterations() * kN);
  selectCryptoPaths(saved);
}
BENCHMARK(BM_UpdateBoth)->ArgName("fast")->Arg(0)->Arg(1);

}  // namespace
}  // namespace vexlor::bench
