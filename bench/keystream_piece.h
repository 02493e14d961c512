// The keystream thread's share of a keyed run: RC4 over a zeroed piece.  The
// micro-benchmark and the keystream-only process of bench/compare.sh both
// time this, so that their figures are of the same work.
#ifndef VEXLOR_BENCH_KEYSTREAM_PIECE_H_
#define VEXLOR_BENCH_KEYSTREAM_PIECE_H_

#include <cstdint>
#include <cstring>

#include "crypto/vc4.h"
#include "stream/keystream_ring.h"

namespace vexlor::bench {

// The size of the pieces the pipeline's keystream thread makes.
constexpr int kKeystreamPiece = KeystreamRing::kPiece;

// As the pipeline's ring does it: zeroing first, then the stream over it.
inline void makeKeystreamPiece(VC4& cipher, std::uint8_t* piece, int length) {
  std::memset(piece, 0, static_cast<std::size_t>(length));
  cipher.encrypt(piece, length);
}

}  // namespace vexlor::bench

#endif  // VEXLOR_BENCH_KEYSTREAM_PIECE_H_
