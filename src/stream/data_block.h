// Data blocks: "BLOK", the data length n, then enciphered: n data bytes, their
// SHA-1, filler to a multiple of 8 and the EOF flag field; then the MD5 over
// the stored block.
#ifndef VEXLOR_STREAM_DATA_BLOCK_H_
#define VEXLOR_STREAM_DATA_BLOCK_H_

#include <cstdint>

#include "crypto/record_kernels.h"
#include "crypto/symmetric_cipher.h"
#include "crypto/vrg.h"
#include "stream/records.h"
#include "stream/settings.h"

namespace vexlor {

// Frames the `n` plain bytes already at block + 8 as a data block in the
// clear: block header, room for the inner hash, filler and the EOF field
// (the last of the container when `last`), drawn from `rg` in that order.
// Returns the length up to the end of the EOF field; *gap the filler's.
int frameDataBlock(std::uint8_t* block, std::int32_t n, bool last, VRG& rg, int* gap);

// Checks the `got` bytes of a block header: 8 bytes, the block magic and a
// data length within the format's bounds.  0 when the header is sound (*n
// then holds the data length), else what reportBlockHeaderFault() tells.
int blockHeaderFault(const std::uint8_t* head, std::int32_t got, std::int32_t* n);
// Tells the message of a fault found in the header at `head`; returns 1.
int reportBlockHeaderFault(const std::uint8_t* head, std::int32_t got, int fault,
                           const RunOptions& settings);
// A block cut short: "error: file incomplete"; returns 1.
int reportIncompleteBlock(const RunOptions& settings);
// The messages and log lines for a block's verdict; `keyed` when it was
// deciphered (the inner hash checked too).  0, or 1 after the message.
int reportBlockCheck(BlockCheck check, bool keyed, const RunOptions& settings);

}  // namespace vexlor

#endif  // VEXLOR_STREAM_DATA_BLOCK_H_
