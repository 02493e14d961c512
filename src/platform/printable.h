// Names from a file system or a container, made safe to print.
//
// A file name may hold any byte but '/' and NUL, and a container's stored
// extension any byte at all.  Printed raw, an ESC, BEL, CR or LF among them
// would let whoever chose the name clear the screen, set the window title or
// forge lines of the program's output.  Every name the program prints goes
// through printableName().
#ifndef VEXLOR_PLATFORM_PRINTABLE_H_
#define VEXLOR_PLATFORM_PRINTABLE_H_

#include <string>
#include <string_view>

namespace vexlor {

// True for the bytes that drive a terminal: below 0x20, and 0x7F.
inline bool isControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The text with each control byte written as an escape: \n, \r, \t, \e for
// the common ones, \xHH for the others.  Other bytes, UTF-8 included, are
// kept as they are.
std::string printableName(std::string_view text);

}  // namespace vexlor

#endif  // VEXLOR_PLATFORM_PRINTABLE_H_
