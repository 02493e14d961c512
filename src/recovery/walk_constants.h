// The constants of recovery's block walk: the writer's block sizes, the
// reach of the search for a block's place and what the search may spend.
// Internal to recovery/.
#ifndef VEXLOR_RECOVERY_WALK_CONSTANTS_H_
#define VEXLOR_RECOVERY_WALK_CONSTANTS_H_

#include <cstdint>

#include "format/layout.h"

namespace vexlor::walk {

// The writer's block: every block but the last holds this much plain text
// and takes this much keystream.
constexpr std::int64_t kFullData = kChunkLength;
constexpr std::int64_t kFullStream = encipheredLength(kChunkLength);
constexpr std::int64_t kFullStored = storedBlockLength(kFullStream);
// How many blocks either way a block that fails at its place is tried at.
constexpr std::int64_t kReach = 8;
// The largest and the smallest block a reader accepts, as stored.
constexpr std::int64_t kMaxStored = storedBlockLength(encipheredLength(kMaxBlockDataLength));
constexpr std::int64_t kSmallestStored = storedBlockLength(encipheredLength(0));
// Header, inner hash, EOF flag field and outer hash: a block's bytes
// besides its data and filler.
constexpr std::int64_t kBlockOverhead = storedBlockLength(kInnerHashLength + kEofFieldLength);
// The stored bytes of a block besides its enciphered part: its header and
// outer digest.
constexpr std::int64_t kBlockFrame = storedBlockLength(0);
// The enciphered bytes of a block besides its data and filler.
constexpr int kHashAndEof = kInnerHashLength + kEofFieldLength;
// The most keystream the window holds: the blocks around the expected one,
// those its distance puts a block at, and the guesses ahead, with room.
constexpr std::int64_t kWindowSpan = 24 * kFullStream;
// The most blocks checked ahead at once.
constexpr int kMostGuesses = 16;
// How far from the expected position the copy behind the window goes.
constexpr std::int64_t kBehindSpan = 4 * kFullStream;
// Places the scans for blocks put further on by removed bytes may try
// beyond one for each block the container holds.
constexpr std::int64_t kScanAllowance = 32;
// For how many blocks that fail where they stand, one after another, the
// places of the blocks around the expected one are tried.
constexpr int kNeighbourTries = 4;
// What the search for a block by its magic may spend on outer digests: so
// many bytes for each byte it passes, up to so many in hand.
constexpr std::int64_t kCreditPerByte = 2;
constexpr std::int64_t kCreditCap = 8 * kMaxStored;

}  // namespace vexlor::walk

#endif  // VEXLOR_RECOVERY_WALK_CONSTANTS_H_
