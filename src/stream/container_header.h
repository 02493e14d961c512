// ContainerHeader: the fields of a container's file header.  The input scan
// fills them from a container; encryption writes them, with the salt drawn
// at key setup.  A value type, reset with ContainerHeader{}.
#ifndef VEXLOR_STREAM_CONTAINER_HEADER_H_
#define VEXLOR_STREAM_CONTAINER_HEADER_H_

#include <cstdint>

#include "format/layout.h"

namespace vexlor {

struct ContainerHeader {
  int headerLength = 0;  // the body length field
  int headerVersion = 0;
  int headerAlgorithm = 0;
  std::int32_t headerKeyIterations = 0;
  std::uint8_t salt[kMaxSaltLength] = {};  // the first saltLen bytes are used
  int saltLen = kSaltLength;
};

}  // namespace vexlor

#endif  // VEXLOR_STREAM_CONTAINER_HEADER_H_
