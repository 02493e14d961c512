// The random generator: bytes drawn one by one (seven of eight from the
// current digest, every eighth a refill of eight MD5 digests), and the
// per-block draws of the encryption (gap filler and EOF field).
#include <benchmark/benchmark.h>

#include "crypto/crypto_paths.h"
#include "crypto/vrg.h"

namespace vexlor::bench {
namespace {

void BM_RandomBytes(benchmark::State& state) {
  const CryptoPaths saved =
      selectCryptoPaths(state.range(0) != 0 ? availableCryptoPaths() : CryptoPaths{});
  VRG g;
  const std::uint8_t seed[16] = {1, 2, 3};
  g.seed(seed, sizeof seed);
  std::uint8_t buf[4096];
  for (auto _ : state) {
    g.getRandomData(buf, sizeof buf);
    benchmark::DoNotOptimize(buf);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sizeof buf));
  selectCryptoPaths(saved);
}
BENCHMARK(BM_RandomBytes)->ArgName("fast")->Arg(0)->Arg(1);

void BM_SeedFromClock(benchmark::State& state) {
  VRG g;
  for (auto _ : state) g.seed();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SeedFromClock);

}  // namespace
}  // namespace vexlor::bench
