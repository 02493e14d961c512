// Messages formatted for a Reporter: the layers below the run's settings
// (the wipe, the key derivation, the self tests) tell their lines through
// this, as printf() would have printed them.
#ifndef VEXLOR_PLATFORM_REPORT_TEXT_H_
#define VEXLOR_PLATFORM_REPORT_TEXT_H_

#include <cstdarg>

#include "vexlor/vexlor.hpp"

namespace vexlor {

// Tells `reporter` the message, formatted as printf() would print it, whole
// whatever its length (an escaped name can be long); null tells nobody.
void tell(Reporter* reporter, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void tellV(Reporter* reporter, const char* fmt, va_list args);

}  // namespace vexlor

#endif  // VEXLOR_PLATFORM_REPORT_TEXT_H_
