// The per-block step of the writer and the reader: seal one block, open one
// block.  Both run on the calling thread for now; the record pipeline will
// take this step over with workers, block for block the same bytes.
#ifndef VEXLOR_STREAM_BLOCK_STEP_H_
#define VEXLOR_STREAM_BLOCK_STEP_H_

#include <cstdint>

#include "crypto/record_kernels.h"
#include "crypto/symmetric_cipher.h"
#include "crypto/vrg.h"

namespace vexlor {

// Frames the `n` plain bytes at block + 8 as a data block (the last of the
// container when `last`), with filler and EOF field drawn from `rg`, and
// seals it under `cipher`.  Returns the stored block's length.
int sealOneBlock(VSymmetricCipher& cipher, VRG& rg, std::uint8_t* block, std::int32_t n,
                 bool last);

// Checks a stored block of data length `n` (header, enciphered part, outer
// digest) and, with a cipher (null: the keyless test), deciphers it in place
// and checks its inner digest.  *last: the EOF flag, when deciphered.
BlockCheck openOneBlock(VSymmetricCipher* cipher, std::uint8_t* block, std::int32_t n,
                        bool* last);

}  // namespace vexlor

#endif  // VEXLOR_STREAM_BLOCK_STEP_H_
