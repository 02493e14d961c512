// The C interface's options as the C++ interface's, and its guard against
// exceptions, for every C entry point.
#ifndef VEXLOR_LIB_C_OPTIONS_H_
#define VEXLOR_LIB_C_OPTIONS_H_

#include <new>

#include "vexlor/vexlor.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {

inline Options optionsOf(const vlk_options* c) {
  Options options;
  if (c == nullptr) return options;
  options.iterations = c->iterations;
  options.threads = static_cast<int>(c->threads);
  if (c->stored_extension != nullptr) options.storedExtension = c->stored_extension;
  return options;
}

// Runs `body` and turns what escapes it into a code: no exception crosses
// into C.
template <typename Body>
int guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return VLK_ERR_OUT_OF_MEMORY;
  } catch (...) {
    return VLK_ERR_IO;
  }
}

}  // namespace vexlor

#endif  // VEXLOR_LIB_C_OPTIONS_H_
