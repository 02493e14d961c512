/*
 * Copies a name byte by byte, putting a visible backslash escape in place of each control byte.
 */
#include "platform/printable.h"

namespace vexlor {

std::string printableName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!isControlByte(c)) {
      out += ch;
      continue;
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0x1B: out += "\\e"; break;
      default: {
        static const char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        // High four bits first, always two digits: 0x07 becomes \x07 and 0x7F becomes \x7F.
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  }
  return out;
}

}  // namespace vexlor
