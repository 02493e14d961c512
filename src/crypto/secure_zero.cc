/*
 * Zeroes memory through explicit_bzero, whose stores the compiler must keep.
 */
#include "crypto/secure_zero.h"

#include <string.h>

namespace vexlor {

void secureZero(void* p, std::size_t len) {
  if (len > 0) explicit_bzero(p, len);
}

}  // namespace vexlor
