// Recovery (-dr) of a megabyte of hostile input against decryption (-d) of
// an intact container of the same size: the cost of the searches that
// damage sets off, with no damage for them to find.  Through the library's
// calls, in memory and on one thread, so that neither process start nor
// threads blur the ratio; the key derivation is cut to one iteration for the
// same reason.
//
// Each input is the intact container's file header and VRND record, then
// the megabyte:
//   Intact          the container's own blocks (-dr and -d);
//   CraftedHeaders  "BLOK", a length of 30000 and 4 filler bytes, repeated:
//                   a candidate block at every twelfth byte, none whole;
//   Garbage         random bytes;
//   ForeignBlocks   the blocks of a container under another key, every
//                   outer hash intact, every inner one failing;
//   SmallBlocks     blocks of 4 data bytes with their outer hashes made to
//                   fit, one every 56 bytes.
// bytes_per_second counts the megabyte; the ratio to BM_Decrypt/Intact is
// what docs/recovery.md quotes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "crypto/md5.h"
#include "format/layout.h"
#include "lib/memory_io.h"
#include "vexlor/vexlor.hpp"

namespace vexlor::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kSize = 1 << 20;
constexpr int kHead = 60 + kVrndStoredLength;  // the written file header, the VRND record
const char* const kPhrase = "bench phrase";

Bytes randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(gen());
  return b;
}

// In memory and on the calling thread, with one key iteration.
Options benchOptions() {
  Options options;
  options.iterations = 1;
  options.threads = 1;
  return options;
}

// A container of `plain`, written by the library.
Bytes encrypt(const Bytes& plain, const char* phrase) {
  Bytes container;
  if (!encryptMemory(plain.data(), plain.size(), phrase, benchOptions(), &container).ok()) return {};
  return container;
}

const Bytes& intact() {
  static const Bytes container = encrypt(randomBytes(kSize, 1), kPhrase);
  return container;
}

Bytes behindTheHead(const Bytes& tail) {
  Bytes b(intact().begin(), intact().begin() + kHead);
  b.insert(b.end(), tail.begin(), tail.begin() + std::min<std::size_t>(tail.size(), kSize));
  return b;
}

Bytes craftedHeaders() {
  const std::uint8_t unit[12] = {'B', 'L', 'O', 'K', 0, 0, 30000 >> 8, 30000 & 0xFF, 0, 0, 0, 0};
  Bytes b;
  while (b.size() < kSize) b.insert(b.end(), unit, unit + sizeof unit);
  return behindTheHead(b);
}

Bytes foreignBlocks() {
  const Bytes other = encrypt(randomBytes(kSize + 2 * 30056, 2), "another phrase");
  return behindTheHead(Bytes(other.begin() + kHead, other.end()));
}

Bytes smallBlocks() {
  constexpr int n = 4;
  constexpr int e = encipheredLength(n);
  const Bytes filler = randomBytes(kSize, 3);
  Bytes b;
  for (std::size_t at = 0; b.size() < kSize; at += e) {
    std::uint8_t block[8 + e + kDigestFieldLength] = {'B', 'L', 'O', 'K', 0, 0, 0, n};
    std::memcpy(block + 8, filler.data() + at, e);
    VMD5 outer;
    outer.update(block, 8 + e);
    std::memcpy(block + 8 + e, outer.digest(), kDigestFieldLength);
    b.insert(b.end(), block, block + sizeof block);
  }
  return behindTheHead(b);
}

// -d: the verified plain text, or the failure that ends it.
Status decryptOnce(const Bytes& input) {
  Bytes plain;
  return decryptMemory(input.data(), input.size(), kPhrase, benchOptions(), &plain);
}

// -dr: every verified block at its place, zero bytes for the lost ones.
Status recoverOnce(const Bytes& input) {
  Bytes plain;
  plain.reserve(input.size());  // as decryptMemory() does: the vector never moves
  BlockSource source(input.data(), input.size());
  VectorSink sink(plain);
  RecoveryReport report;
  return recover(source, sink, kPhrase, benchOptions(), &report);
}

template <Status (*run)(const Bytes&)>
void runOver(benchmark::State& state, const Bytes& input) {
  if (input.size() < kHead) {
    state.SkipWithError("no container");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(run(input).cCode());
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_Decrypt(benchmark::State& state) { runOver<&decryptOnce>(state, intact()); }
BENCHMARK(BM_Decrypt)->Name("BM_Decrypt/Intact")->Unit(benchmark::kMillisecond);

void BM_RecoverIntact(benchmark::State& state) { runOver<&recoverOnce>(state, intact()); }
BENCHMARK(BM_RecoverIntact)->Name("BM_Recover/Intact")->Unit(benchmark::kMillisecond);

void BM_RecoverCrafted(benchmark::State& state) {
  static const Bytes input = craftedHeaders();
  runOver<&recoverOnce>(state, input);
}
BENCHMARK(BM_RecoverCrafted)->Name("BM_Recover/CraftedHeaders")->Unit(benchmark::kMillisecond);

void BM_RecoverGarbage(benchmark::State& state) {
  static const Bytes input = behindTheHead(randomBytes(kSize, 4));
  runOver<&recoverOnce>(state, input);
}
BENCHMARK(BM_RecoverGarbage)->Name("BM_Recover/Garbage")->Unit(benchmark::kMillisecond);

void BM_RecoverForeign(benchmark::State& state) {
  static const Bytes input = foreignBlocks();
  runOver<&recoverOnce>(state, input);
}
BENCHMARK(BM_RecoverForeign)->Name("BM_Recover/ForeignBlocks")->Unit(benchmark::kMillisecond);

void BM_RecoverSmall(benchmark::State& state) {
  static const Bytes input = smallBlocks();
  runOver<&recoverOnce>(state, input);
}
BENCHMARK(BM_RecoverSmall)->Name("BM_Recover/SmallBlocks")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexlor::bench
