// Recovery's start: the file header, taken from the container's first byte
// even where its digest fails, and the VRND record behind it, found by its
// own magic when the header's length field is damaged.
#ifndef VEXLOR_RECOVERY_HEADER_SALVAGE_H_
#define VEXLOR_RECOVERY_HEADER_SALVAGE_H_

#include <cstdint>
#include <string>

#include "crypto/symmetric_cipher.h"
#include "recovery/recovery_input.h"
#include "stream/container_header.h"
#include "stream/settings.h"

namespace vexlor {

// Fills `header` from the header at the input's start and, when the header
// verified, `originalExt`; *vrndAt: where the VRND record lies.  A header
// whose digest fails is used, with a warning (told when `warn`), when its
// fields lie within the format's bounds.  0, or 1 after the message.
int salvageHeader(RecoveryInput& in, ContainerHeader& header, std::string& originalExt,
                  const Settings& settings, bool warn, std::int64_t* vrndAt);

// Deciphers the VRND record at `vrndAt` with the phase-1 key installed in
// `cipher` and checks its inner hash (its outer hash may fail, with a
// warning); the key material is left in `material`.  0, or 1 after the
// message.
int openSalvagedVrnd(RecoveryInput& in, std::int64_t vrndAt, VSymmetricCipher& cipher,
                     std::uint8_t* material, const Settings& settings);

}  // namespace vexlor

#endif  // VEXLOR_RECOVERY_HEADER_SALVAGE_H_
