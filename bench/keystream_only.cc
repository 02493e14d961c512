// The keystream alone, as one process: sets up an RC4 key and makes MIB MiB
// of keystream in the pipeline's pieces, writing nothing.  bench/compare.sh
// times it beside the keyed runs over a file of the same size, so that the
// keystream's own speed, the ceiling of a keyed run, is measured in the same
// rounds and on the same CPUs as the runs held to it.
//
// Usage: vexlor_keystream MIB
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "crypto/vc4.h"
#include "keystream_piece.h"

namespace {

// A whole number of MiB from 1 to 1 TiB, or -1.
long long mebibytesFrom(const char* text) {
  char* end = nullptr;
  const long long n = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || n < 1 || n > (1LL << 20)) return -1;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const long long mib = argc == 2 ? mebibytesFrom(argv[1]) : -1;
  if (mib < 0) {
    std::fprintf(stderr, "usage: vexlor_keystream MIB (1 to 1048576)\n");
    return 2;
  }
  using vexlor::bench::kKeystreamPiece;
  const std::uint8_t key[vexlor::VC4::kKeyLength] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  vexlor::VC4 cipher;
  cipher.setKey(key);
  std::vector<std::uint8_t> piece(kKeystreamPiece);
  const long long pieces = mib * (1LL << 20) / kKeystreamPiece;
  // Every piece folded into what is printed, so that none of the work can
  // be left out.
  std::uint8_t folded = 0;
  for (long long p = 0; p < pieces; ++p) {
    vexlor::bench::makeKeystreamPiece(cipher, piece.data(), kKeystreamPiece);
    folded = static_cast<std::uint8_t>(folded ^ piece[static_cast<std::size_t>(p % kKeystreamPiece)]);
  }
  std::printf("%02x\n", folded);
  return 0;
}
