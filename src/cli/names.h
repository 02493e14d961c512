// Names: the input name and its parts, the extension a container stored, and
// the output name.  A value type, reset with Names{}.
#ifndef VEXLOR_CLI_NAMES_H_
#define VEXLOR_CLI_NAMES_H_

#include <optional>
#include <string>

#include "platform/env.h"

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

// Whether `name` stands for standard input as "-" does: /dev/stdin,
// /dev/fd/0, /proc/self/fd/0, or any other name of the file open there.
// Read under such a name, the file would be read by a second reader, with
// an offset of its own.
bool namesStandardInput(const std::string& name, Env& env);
// The same for the data's standard output (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1, ...): written under such a name, the data would reach
// the file through a second offset, beside the messages.
bool namesStandardOutput(const std::string& name, Env& env);

struct Names {
  InputName infile;
  std::string originalExt;                 // stored extension, from its dot
  std::optional<std::string> outfileName;  // unset: no output name yet; "-" for standard output
  bool standardInput = false;              // the input name stands for standard input
  bool replaceAgreed = false;              // the user answered yes to replacing the target

  bool inputIsStream() const { return standardInput; }
  bool outputIsStream() const { return outfileName && *outfileName == kStandardStream; }
};

}  // namespace vexlor

#endif  // VEXLOR_CLI_NAMES_H_
