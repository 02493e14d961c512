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

// Why nothing can be recovered from a container, as the header and the
// VRND record tell it; each has its line (salvageFaultText()).
enum class SalvageFault {
  none,
  tooShort,        // shorter than the shortest container
  noContainer,     // neither the container's magic nor a VRND record is there
  vrndNotFound,    // the magic is there, the VRND record is not
  endsInVrnd,      // the input ends inside the VRND record
  saltDamaged,     // the salt cannot be read, and without it there is no key
  vrndUnverified,  // the VRND record does not verify under the pass phrase
};

// The message told for `fault`, without its closing newline.
const char* salvageFaultText(SalvageFault fault);

// Fills `header` from the header at the input's start and, when the header
// verified, `originalExt`; *vrndAt: where the VRND record lies.  A header
// whose digest fails is used, with a warning (told when `warn`), when its
// fields lie within the format's bounds.  The fault after its message.
SalvageFault salvageHeader(RecoveryInput& in, ContainerHeader& header, std::string& originalExt,
                  const RunOptions& settings, bool warn, std::int64_t* vrndAt);

// Deciphers the VRND record at `vrndAt` with the phase-1 key installed in
// `cipher` and checks its inner hash (its outer hash may fail, with a
// warning); the key material is left in `material`.  The fault after its
// message.
SalvageFault openSalvagedVrnd(RecoveryInput& in, std::int64_t vrndAt, VSymmetricCipher& cipher,
                     std::uint8_t* material, const RunOptions& settings);

}  // namespace vexlor

#endif  // VEXLOR_RECOVERY_HEADER_SALVAGE_H_
