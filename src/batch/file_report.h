// What became of one input of a run over many inputs, as data: the program
// tells it as a line, a digest line or a JSON object.
#ifndef VEXLOR_BATCH_FILE_REPORT_H_
#define VEXLOR_BATCH_FILE_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "stream/function.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {

enum class FileResult : std::uint8_t {
  done,     // the output is complete and in place, or the test or digest passed
  failed,   // the reason says why; nothing was written or replaced
  skipped,  // not run: refused before the run began or left by --fail-fast
};

struct FileReport {
  std::string name;    // the input's path as given or walked, unescaped
  std::string target;  // the output's path; empty for tests and digests
  Function function = Function::chosenByScan;  // as the input scan completed it
  FileResult result = FileResult::skipped;
  std::string reason;  // a failure's message, without "error: " and the newline
  std::int64_t bytesIn = 0;
  std::int64_t bytesOut = 0;
  std::string md5;   // lower-case hex, when computed
  std::string sha1;  // lower-case hex, when computed
  std::vector<Range> lost;  // -dr: the lost ranges of the output
};

}  // namespace vexlor

#endif  // VEXLOR_BATCH_FILE_REPORT_H_
