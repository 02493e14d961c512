// The library's Reader and the keyless and keyed tests, over one
// ContainerParser pulled from a caller's Source.
#ifndef VEXLOR_STREAM_READER_H_
#define VEXLOR_STREAM_READER_H_

#include <cstddef>
#include <cstdint>

#include "stream/container_parser.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {

// Gathers units from `source` into `parser` until it holds plain text,
// has ended or has failed.  A failing source gives its own Status.
Status pullUnits(Source& source, ContainerParser& parser);
// Pulls the whole container through `parser` (the tests: no plain text is
// kept).
Status pullToEnd(Source& source, ContainerParser& parser);

}  // namespace vexlor

#endif  // VEXLOR_STREAM_READER_H_
