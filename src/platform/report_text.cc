#include "platform/report_text.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace vexlor {

void tellV(Reporter* reporter, const char* fmt, va_list args) {
  if (reporter == nullptr) return;
  // The longest of the engine's messages fit on the stack; longer ones
  // (escaped names) are formatted again at their length.
  char text[4096];
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(text, sizeof text, fmt, args);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof text) {
    reporter->message(std::string_view(text, static_cast<std::size_t>(n)));
  } else if (n > 0) {
    std::string whole(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(whole.data(), whole.size(), fmt, again);
    whole.pop_back();
    reporter->message(whole);
  }
  va_end(again);
}

void tell(Reporter* reporter, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  tellV(reporter, fmt, args);
  va_end(args);
}

}  // namespace vexlor
