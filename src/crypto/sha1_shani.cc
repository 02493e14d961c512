// SHA-1 compression on the SHA extensions (sha1rnds4 and its schedule
// helpers).  Chosen at run time; sha1BlocksPortable() is the reference it must
// equal on every input.
#include "crypto/digest_cores.h"

#ifdef VEXLOR_HAVE_SHANI

#include "crypto/sha1_shani.h"

namespace vexlor {

VX_SHANI_TARGET void sha1BlocksShaNi(std::uint32_t state[5], const std::uint8_t* p,
                                     std::size_t blocks) {
  shani::Block blk;
  shani::loadState(state, blk.abcd, blk.e);
  for (; blocks > 0; --blocks, p += 64) {
    VX_SHANI_GROUP(blk, p, 0);
    VX_SHANI_GROUP(blk, p, 1);
    VX_SHANI_GROUP(blk, p, 2);
    VX_SHANI_GROUP(blk, p, 3);
    VX_SHANI_GROUP(blk, p, 4);
    VX_SHANI_GROUP(blk, p, 5);
    VX_SHANI_GROUP(blk, p, 6);
    VX_SHANI_GROUP(blk, p, 7);
    VX_SHANI_GROUP(blk, p, 8);
    VX_SHANI_GROUP(blk, p, 9);
    VX_SHANI_GROUP(blk, p, 10);
    VX_SHANI_GROUP(blk, p, 11);
    VX_SHANI_GROUP(blk, p, 12);
    VX_SHANI_GROUP(blk, p, 13);
    VX_SHANI_GROUP(blk, p, 14);
    VX_SHANI_GROUP(blk, p, 15);
    VX_SHANI_GROUP(blk, p, 16);
    VX_SHANI_GROUP(blk, p, 17);
    VX_SHANI_GROUP(blk, p, 18);
    VX_SHANI_GROUP(blk, p, 19);
  }
  shani::storeState(state, blk.abcd, blk.e);
}

}  // namespace vexlor

#endif  // VEXLOR_HAVE_SHANI
