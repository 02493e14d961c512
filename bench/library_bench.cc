// The library's memory round trip against the program's run over the same
// bytes: 64 MiB encrypted and decrypted again, once by encryptInto and
// decryptInto (what vlk_encrypt_memory and vlk_decrypt_memory run, with the
// thread count of the options), once by the program itself, in process
// through runMain, encrypting a file to standard output and decrypting a
// container to standard output, standard output on /dev/null.  Both derive
// their keys with the smallest count the program takes (keyiter:100), so
// that the ratio is the record loop's.  threads:1 is the calling thread
// alone; threads:0 what the CPUs give.  bytes_per_second counts the plain
// text once for the round trip; docs/performance.md quotes the ratio of
// BM_LibraryRoundTrip to BM_ProgramRoundTrip at each thread count.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/run.h"
#include "lib/memory_io.h"
#include "vexlor/vexlor.hpp"

namespace vexlor::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSize = std::size_t{64} << 20;
constexpr std::uint32_t kIterations = 100;
const char* const kPhrase = "bench phrase";

const Bytes& plainText() {
  static const Bytes plain = [] {
    std::mt19937 gen(25);
    Bytes b(kSize);
    for (auto& x : b) x = static_cast<std::uint8_t>(gen());
    return b;
  }();
  return plain;
}

Options optionsFor(const benchmark::State& state) {
  Options options;
  options.iterations = kIterations;
  options.threads = static_cast<int>(state.range(0));
  return options;
}

void BM_LibraryRoundTrip(benchmark::State& state) {
  const Options options = optionsFor(state);
  const Bytes& plain = plainText();
  Bytes container;
  container.reserve(vlk_encrypt_bound(plain.size()));
  Bytes back(plain.size());
  for (auto _ : state) {
    container.clear();
    VectorSink sink(container);
    std::size_t size = 0;
    const Status sealed = encryptInto(plain.data(), plain.size(), kPhrase, options, sink);
    const Status opened = decryptInto(container.data(), container.size(), kPhrase, options,
                                      back.data(), back.size(), &size);
    if (!sealed.ok() || !opened.ok() || size != plain.size()) state.SkipWithError("round trip failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSize));
}
BENCHMARK(BM_LibraryRoundTrip)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The program's files, made once: the plain text and its container.
struct ProgramFiles {
  std::string dir;
  std::string plain;
  std::string container;
  ~ProgramFiles() {
    unlink(plain.c_str());
    unlink(container.c_str());
    rmdir(dir.c_str());
  }
};

// One run of the program with its standard output on /dev/null.
int runProgram(std::vector<std::string> args, const std::string& settings) {
  setenv("VEXLOR", settings.c_str(), 1);
  args.insert(args.begin(), "vexlor");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  close(null);
  const int code = runMain(static_cast<int>(args.size()), argv.data());
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  unsetenv("VEXLOR");
  return code;
}

const ProgramFiles& programFiles() {
  static const ProgramFiles files = [] {
    char dir[] = "/tmp/vexlor_library_bench_XXXXXX";
    ProgramFiles f{mkdtemp(dir), "", ""};
    f.plain = f.dir + "/plain.bin";
    f.container = f.dir + "/plain.bin.vlk";
    std::ofstream(f.plain, std::ios::binary)
        .write(reinterpret_cast<const char*>(plainText().data()), static_cast<std::streamsize>(kSize));
    runProgram({"-e", "-q", "-k", kPhrase, f.plain, f.container}, "keyiter:100");
    return f;
  }();
  return files;
}

void BM_ProgramRoundTrip(benchmark::State& state) {
  const ProgramFiles& files = programFiles();
  const std::string settings =
      "keyiter:100" + (state.range(0) != 0 ? " threads:" + std::to_string(state.range(0)) : std::string());
  for (auto _ : state) {
    const int sealed = runProgram({"-e", "-q", "-k", kPhrase, files.plain, "-"}, settings);
    const int opened = runProgram({"-d", "-q", "-k", kPhrase, files.container, "-"}, settings);
    if (sealed != 0 || opened != 0) state.SkipWithError("program run failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSize));
}
BENCHMARK(BM_ProgramRoundTrip)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
