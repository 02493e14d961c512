/*
 * Copies a name byte by byte into a new string, writing control bytes as hex escapes.
 */
#include "engine/printable_name.h"

namespace vexlor {

std::string printableName(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Where char is signed, a byte from 0x80 up would otherwise compare below 0x20 and be escaped.
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else if (c == '\\' && i + 1 < name.size() && name[i + 1] == 'x') {
      out += "\\\\";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace vexlor
