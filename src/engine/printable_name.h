// File names as messages show them.
#ifndef VEXLOR_ENGINE_PRINTABLE_NAME_H_
#define VEXLOR_ENGINE_PRINTABLE_NAME_H_

#include <string>
#include <string_view>

namespace vexlor {

// `name` with every control character (below 0x20, and 0x7F) written as
// \xNN, so that a name taken from a folder or a container cannot move the
// cursor, clear the screen or fake a line of its own.  A backslash that
// could be read as the start of such an escape is doubled.
std::string printableName(std::string_view name);

}  // namespace vexlor

#endif  // VEXLOR_ENGINE_PRINTABLE_NAME_H_
