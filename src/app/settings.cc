// The keywords of the settings variable VEXLOR.  They are plain,
// case-sensitive substrings anywhere in the value; separators mean nothing.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/vexlor.h"
#include "keys/iterations.h"

namespace vexlor {

void Vexlor::applySettings(const char* value) {
  settings.verbose = std::strstr(value, "verbose") != nullptr;
  settings.showDots = std::strstr(value, "nodots") == nullptr;
  settings.shortNames = std::strstr(value, "shortnames") != nullptr;
  if (const char* k = std::strstr(value, "keyiter:")) {
    // atol's reading: leading blanks and a sign, digits up to the first other
    // character; no digits give 0.  Values beyond the field are capped.
    const long long n = std::strtoll(k + std::strlen("keyiter:"), nullptr, 10);
    settings.keyIterations = n < kMinPresetIterations ? kMinPresetIterations
                             : n > INT32_MAX          ? INT32_MAX
                                                      : static_cast<std::int32_t>(n);
  }
}

}  // namespace vexlor
