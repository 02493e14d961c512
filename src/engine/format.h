// The container format's layout has its home in format/layout.h; this name
// stays for the engine's files that include it.
#ifndef VEXLOR_ENGINE_FORMAT_H_
#define VEXLOR_ENGINE_FORMAT_H_

#include "format/layout.h"

#endif  // VEXLOR_ENGINE_FORMAT_H_
