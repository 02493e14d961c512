// The container's file header: magic, line-ending probe, body length, body
// (version, algorithm, key iterations, salt, stored extension) and the MD5
// over everything before it.
#ifndef VEXLOR_STREAM_FILE_HEADER_H_
#define VEXLOR_STREAM_FILE_HEADER_H_

#include <cstdint>
#include <string>

#include "stream/container_header.h"
#include "stream/records.h"
#include "stream/settings.h"

namespace vexlor {

// Assembles the file header of a new container in records.outBuf, with the
// version written, `algorithm`, `keyIterations`, the header's salt and the
// extension `storedExt` (empty: none).  The caller flushes it.
void putFileHeader(Records& records, const ContainerHeader& header, int algorithm,
                   std::int32_t keyIterations, const std::string& storedExt);

// Takes the stored extension of `length` bytes at `text` from its first dot
// into `originalExt`; one with a slash would lead the target name into
// another directory, and one with a control character would give the target
// a name that drives the terminal wherever it is listed: both are ignored,
// with a warning when `warn`.
void takeStoredExtension(const char* text, int length, std::string& originalExt,
                         const RunOptions& settings, bool warn);

// Reads the rest of a file header whose `magic` was read: line-ending probe,
// body and digest.  Checks the digest and every field against the body's
// bounds; fills `header` and `originalExt` (the stored extension from its
// dot, unless unusable).  `warn`: tell the warning for an ignored extension.
// 0, or 1 after the message.
int readFileHeader(Records& records, const std::uint8_t (&magic)[kMagicLength],
                   ContainerHeader& header, std::string& originalExt, const RunOptions& settings,
                   bool warn);

}  // namespace vexlor

#endif  // VEXLOR_STREAM_FILE_HEADER_H_
