// The VRND record: "VRND", length 152, the 132 bytes of phase-2 key material
// and their SHA-1 (both enciphered under the phase-1 key), and the MD5 over
// the stored record.
#ifndef VEXLOR_STREAM_VRND_RECORD_H_
#define VEXLOR_STREAM_VRND_RECORD_H_

#include <cstdint>

#include "crypto/symmetric_cipher.h"
#include "format/layout.h"
#include "stream/records.h"
#include "stream/settings.h"

namespace vexlor {

// Assembles and writes the record carrying `material`, enciphered with
// `cipher` (null: a digest run, which writes nothing of use).  Returns
// writeBuffer()'s result.
int writeVrndRecord(Records& records, VSymmetricCipher* cipher,
                    const std::uint8_t (&material)[kPhase2MaterialLength]);

// Reads the record and checks its outer hash; with a cipher (null: the
// keyless test) also deciphers it and checks the inner hash, leaving the key
// material at records.inBuf + 8.  0, or 1 after the message.
int readVrndRecord(Records& records, VSymmetricCipher* cipher, const RunOptions& settings);

}  // namespace vexlor

#endif  // VEXLOR_STREAM_VRND_RECORD_H_
