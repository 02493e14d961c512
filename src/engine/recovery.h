// Recovery has its home in recovery/; this name stays for the engine's files
// that run it.
#ifndef VEXLOR_ENGINE_RECOVERY_H_
#define VEXLOR_ENGINE_RECOVERY_H_

#include "recovery/recovery.h"

#endif  // VEXLOR_ENGINE_RECOVERY_H_
