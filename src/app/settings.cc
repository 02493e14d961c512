// The keywords of the settings variable VEXLOR.  They are plain,
// case-sensitive substrings anywhere in the value; separators mean nothing.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/vexlor.h"
#include "keys/iterations.h"

namespace vexlor {
namespace {

// More threads than this stop helping: the keystream is one serial chain,
// and the keyless test is bound by memory before this many.
constexpr int kMaxThreads = 64;

void applyThreads(const char* value, Settings& settings) {
  const char* k = std::strstr(value, "threads:");
  if (k == nullptr) return;
  const char* digits = k + std::strlen("threads:");
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(digits, &end, 10);
  if (end == digits || n < 1 || n > kMaxThreads || errno == ERANGE) {
    std::printf("warning: threads: wants a number from 1 to %d; the CPUs available decide\n", kMaxThreads);
    settings.threads = 0;
    return;
  }
  settings.threads = static_cast<int>(n);
}

}  // namespace

void Vexlor::applySettings(const char* value) {
  settings.verbose = std::strstr(value, "verbose") != nullptr;
  settings.showDots = std::strstr(value, "nodots") == nullptr;
  settings.shortNames = std::strstr(value, "shortnames") != nullptr;
  applyThreads(value, settings);
  if (const char* k = std::strstr(value, "keyiter:")) {
    // atol's reading: leading blanks and a sign, digits up to the first other
    // character; no digits give 0.  Values beyond the field are capped.
    const char* digits = k + std::strlen("keyiter:");
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(digits, &end, 10);
    std::int32_t& count = settings.keyIterations;
    count = n < kMinPresetIterations ? kMinPresetIterations
            : n > INT32_MAX          ? INT32_MAX
                                     : static_cast<std::int32_t>(n);
    // A count that is not the one asked for would otherwise go unnoticed
    // until someone reads the container header.
    if (end == digits) {
      std::printf("warning: keyiter: is not followed by a number; new containers get %d key iterations\n",
                  count);
    } else if (n < kMinPresetIterations) {
      std::printf("warning: keyiter:%lld is below %d; new containers get %d key iterations\n", n,
                  kMinPresetIterations, count);
    } else if (n > INT32_MAX || errno == ERANGE) {
      std::printf("warning: keyiter: value above %d; new containers get %d key iterations\n", INT32_MAX,
                  count);
    }
  }
}

}  // namespace vexlor
