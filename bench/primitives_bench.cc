// MD5, SHA-1 and RC4 over one record's worth of data: ours on each code path,
// and libcrypto's for scale.
#include <benchmark/benchmark.h>

#include <vector>

#include "crypto/crypto_paths.h"
#include "crypto/fused_blocks.h"
#include "crypto/md5.h"
#include "crypto/record_kernels.h"
#include "crypto/sha1.h"
#include "crypto/vc4.h"
#include "libcrypto_reference.h"

namespace vexlor::bench {
namespace {

// 30004 is 468 whole 64-byte blocks and 52 bytes over; padding needs 9 more, which still fit, so
// one MD5 or SHA-1 of a record is 469 block steps.
constexpr int kRecord = 30004;

// A fixed pattern, so that runs compare: 7, 138, 13 and so on, repeating every 256 bytes since 131
// is odd.
std::vector<std::uint8_t> data(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t k = 0; k < n; ++k) v[k] = static_cast<std::uint8_t>(k * 131 + 7);
  return v;
}

// Runs the body with the fast paths (1) or with the portable code only (0).
CryptoPaths pathsFor(const benchmark::State& state) {
  return state.range(0) != 0 ? availableCryptoPaths() : CryptoPaths{};
}

void BM_Md5(benchmark::State& state) {
  // The selection outlives this function, so the previous one is put back after the loop;
  // otherwise later benchmarks would run on the path forced here.
  const CryptoPaths saved = selectCryptoPaths(pathsFor(state));
  const auto buf = data(kRecord);
  for (auto _ : state) {
    // A new digest each round: set-up and final padding are timed too, as in the one-shot
    // libcrypto call of BM_Md5Libcrypto.
    VMD5 d;
    d.update(buf.data(), kRecord);
    benchmark::DoNotOptimize(d.digest());
  }
  state.SetBytesProcessed(state.iterations() * kRecord);
  selectCryptoPaths(saved);
}
// Two rows, fast:0 and fast:1; pathsFor reads the argument as range(0).
BENCHMARK(BM_Md5)->ArgName("fast")->Arg(0)->Arg(1);

// The keyless test's outer hashes of two stored records side by side, in
// bytes of both.
void BM_TwoOuterHashes(benchmark::State& state) {
  // The data and its 20-byte inner hash, with no gap: 30024. Each buffer adds the 8-byte header in
  // front and 16 bytes for the stored MD5 behind, 30048 in all.
  constexpr int kE = kRecord + 20;
  auto first = data(8 + kE + 16);
  auto second = data(8 + kE + 16);
  second[0] ^= 1;
  for (auto _ : state) {
    BlockCheck a = BlockCheck::ok, b = BlockCheck::ok;
    checkOuterHashes(first.data(), kE, &a, second.data(), kE, &b);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
  state.SetBytesProcessed(state.iterations() * 2 * (8 + kE));
}
BENCHMARK(BM_TwoOuterHashes);

// Two MD5s and two SHA-1s side by side, in bytes of all four messages.
void BM_TwoMd5TwoSha1(benchmark::State& state) {
  const auto m = data(4 * kRecord);
  // Rounds down to 468: the block function takes whole blocks and no padding, so the last 52 bytes
  // of each message stay unread, and the byte count below is 4 * 29952 = 119808.
  const std::size_t blocks = kRecord / 64;
  for (auto _ : state) {
    // Arbitrary chaining values, four words for MD5 and five for SHA-1; the work does not depend
    // on them.
    std::uint32_t x[4] = {1, 2, 3, 4}, y[4] = {5, 6, 7, 8}, s[5] = {1, 2, 3, 4, 5}, t[5] = {6, 7, 8, 9, 10};
    fusedTwoMd5TwoSha1State(x, m.data(), y, m.data() + kRecord, s, m.data() + 2 * kRecord, t,
                            m.data() + 3 * kRecord, blocks);
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(4 * 64 * blocks));
}
BENCHMARK(BM_TwoMd5TwoSha1);

void BM_Md5Libcrypto(benchmark::State& state) {
  const auto buf = data(kRecord);
  std::uint8_t out[16];
  for (auto _ : state) {
    referenceMd5(buf.data(), kRecord, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * kRecord);
}
BENCHMARK(BM_Md5Libcrypto);

void BM_Sha1(benchmark::State& state) {
  const CryptoPaths saved = selectCryptoPaths(pathsFor(state));
  const auto buf = data(kRecord);
  for (auto _ : state) {
    VSHA1 d;
    d.update(buf.data(), kRecord);
    benchmark::DoNotOptimize(d.digest());
  }
  state.SetBytesProcessed(state.iterations() * kRecord);
  selectCryptoPaths(saved);
}
BENCHMARK(BM_Sha1)->ArgName("fast")->Arg(0)->Arg(1);

void BM_Sha1Libcrypto(benchmark::State& state) {
  const auto buf = data(kRecord);
  std::uint8_t out[20];
  for (auto _ : state) {
    referenceSha1(buf.data(), kRecord, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * kRecord);
}
BENCHMARK(BM_Sha1Libcrypto);

void BM_Rc4(benchmark::State& state) {
  auto buf = data(kRecord);
  const std::uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  VC4 c;
  // Keyed once, outside the timing; the stream runs on from round to round and enciphers the
  // buffer over its own last output, which costs RC4 the same.
  c.setKey(key);
  for (auto _ : state) {
    c.encrypt(buf.data(), kRecord);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kRecord);
}
BENCHMARK(BM_Rc4);

void BM_Rc4Libcrypto(benchmark::State& state) {
  auto buf = data(kRecord);
  const std::uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ReferenceRc4* c = newReferenceRc4(key);
  for (auto _ : state) {
    referenceRc4(c, buf.data(), kRecord);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kRecord);
  deleteReferenceRc4(c);
}
BENCHMARK(BM_Rc4Libcrypto);

}  // namespace
}  // namespace vexlor::bench

// Supplies main() for every benchmark registered in the files linked with this one, so none of
// those may define its own.
BENCHMARK_MAIN();
