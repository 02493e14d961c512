// The key derivation's iterations per second: ours on each code path, and
// the straightforward loop on libcrypto's MD5 and SHA-1.  The
// secret is a 28-character phrase with the 16-byte salt, as in a container.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/crypto_paths.h"
#include "keys/key_derivation.h"
#include "libcrypto_reference.h"
#include "platform/env.h"

namespace vexlor::bench {
namespace {

constexpr int kIterations = 2000;

std::vector<std::uint8_t> secret() {
  const char* phrase = "correct horse battery staple";
  std::vector<std::uint8_t> s(phrase, phrase + std::strlen(phrase));
  for (int k = 0; k < 16; ++k) s.push_back(static_cast<std::uint8_t>(k * 17 + 3));
  return s;
}

// The fixed count of a container's key, untold.
void derive(const std::vector<std::uint8_t>& s, std::uint8_t out[32]) {
  std::int32_t n = kIterations;
  deriveKey(s.data(), static_cast<int>(s.size()), out, 32, &n, n, 0, nullptr, false, *Env::Default());
}

// A yardstick that computed something else would measure nothing.
void checkReferenceAgrees() {
  const auto s = secret();
  std::uint8_t ours[32], theirs[32];
  derive(s, ours);
  referenceKeyFromSecret(s.data(), static_cast<int>(s.size()), theirs, kIterations);
  if (std::memcmp(ours, theirs, 32) != 0) {
    std::fprintf(stderr, "the libcrypto loop derives other key material\n");
    std::abort();
  }
}

void BM_KeyDerivation(benchmark::State& state) {
  checkReferenceAgrees();
  const CryptoPaths saved =
      selectCryptoPaths(state.range(0) != 0 ? availableCryptoPaths() : CryptoPaths{});
  const auto s = secret();
  std::uint8_t out[32];
  for (auto _ : state) {
    derive(s, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kIterations);
  selectCryptoPaths(saved);
}
BENCHMARK(BM_KeyDerivation)->ArgName("fast")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_KeyDerivationLibcrypto(benchmark::State& state) {
  const auto s = secret();
  std::uint8_t out[32];
  for (auto _ : state) {
    referenceKeyFromSecret(s.data(), static_cast<int>(s.size()), out, kIterations);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kIterations);
}
BENCHMARK(BM_KeyDerivationLibcrypto)->Unit(benchmark::kMillisecond);

// The two loops in pairs, one derivation each, which goes first swapped from
// pair to pair; reports the median pair's ratio, the libcrypto loop's time
// over ours.  The rates above come from benchmarks run one after the other,
// so their ratio carries whatever the host did between them; within a pair
// the host moves both loops alike, as far as it moves them alike at all.
// Google Benchmark's CSV output wants the same counters on every row: run
// this one on its own for CSV.
double secondsOf(void (*work)(const std::vector<std::uint8_t>&), const std::vector<std::uint8_t>& s) {
  const auto start = std::chrono::steady_clock::now();
  work(s);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ours(const std::vector<std::uint8_t>& s) {
  std::uint8_t out[32];
  derive(s, out);
  benchmark::DoNotOptimize(out);
}

void theirs(const std::vector<std::uint8_t>& s) {
  std::uint8_t out[32];
  referenceKeyFromSecret(s.data(), static_cast<int>(s.size()), out, kIterations);
  benchmark::DoNotOptimize(out);
}

void BM_KeyDerivationPaired(benchmark::State& state) {
  checkReferenceAgrees();
  const CryptoPaths saved = selectCryptoPaths(availableCryptoPaths());
  const auto s = secret();
  std::vector<double> ratios;
  bool oursFirst = true;
  for (auto _ : state) {
    const double first = secondsOf(oursFirst ? ours : theirs, s);
    const double second = secondsOf(oursFirst ? theirs : ours, s);
    ratios.push_back(oursFirst ? second / first : first / second);
    oursFirst = !oursFirst;
  }
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  state.counters["ratio"] = ratios[ratios.size() / 2];
  selectCryptoPaths(saved);
}
BENCHMARK(BM_KeyDerivationPaired)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexlor::bench
