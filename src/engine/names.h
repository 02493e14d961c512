// Names: the input name and its parts, the extension a container stored, and
// the output name.  A value type, reset with Names{}.
#ifndef VEXLOR_ENGINE_NAMES_H_
#define VEXLOR_ENGINE_NAMES_H_

#include <optional>
#include <string>

namespace vexlor {

// The input name as given, and its parts: fullname == path + base + ext.
// An empty fullname means no input name is set.
struct InputName {
  std::string fullname;
  std::string path;  // up to and including the last '/'
  std::string base;  // last component up to its first '.'
  std::string ext;   // last component from its first '.'
};

// The name that stands for standard input or standard output.
inline constexpr const char* kStandardStream = "-";

struct Names {
  InputName infile;
  std::string originalExt;                 // stored extension, from its dot
  std::optional<std::string> outfileName;  // unset: no output name yet

  bool inputIsStream() const { return infile.fullname == kStandardStream; }
  bool outputIsStream() const { return outfileName && *outfileName == kStandardStream; }
};

}  // namespace vexlor

#endif  // VEXLOR_ENGINE_NAMES_H_
