/*
 * Joins the engine's framing, sealing and checking calls into one in-place step per block.
 */
#include "stream/block_step.h"

#include "engine/data_block.h"
#include "engine/format.h"

namespace vexlor {

int sealOneBlock(VSymmetricCipher& cipher, VRG& rg, std::uint8_t* block, std::int32_t n,
                 bool last) {
  int gap = 0;
  const int length = frameDataBlock(block, n, last, rg, &gap);
  return sealDataBlock(cipher, block, n, length);
}

BlockCheck openOneBlock(VSymmetricCipher* cipher, std::uint8_t* block, std::int32_t n,
                        bool* last) {
  const int e = encipheredLength(n);
  *last = false;
  // The EOF field is still enciphered here, so *last stays false even for the final block.
  if (cipher == nullptr) return checkOuterHash(block, e);
  const BlockCheck check = openDataBlock(*cipher, block, n, e);
  // Read only from a block that passed; the field ends the enciphered part, which starts at byte
  // 8.
  if (check == BlockCheck::ok) *last = (block[8 + e - kEofFieldLength] & kEofFlag) != 0;
  return check;
}

}  // namespace vexlor
