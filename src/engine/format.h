// The container format: magics, versions and the bounds every reader checks.
//
// Layout, all integers unsigned and most significant byte first:
//   file header   magic "VEXLOR/1", trunc header 0A 0D 0A 0A, u32 body
//                 length L, body (u16 version, u16 algorithm, u32 key
//                 iterations, [u16 salt length S, S salt bytes: from 0x107],
//                 u16 extension length E, E bytes), MD5 over all before it
//   VRND record   "VRND", u32 152, 132 bytes phase-2 key material and the
//                 SHA-1 of bytes 0..139 (both enciphered), MD5 over 0..159
//   data blocks   "BLOK", u32 n, n data bytes, SHA-1 (skipping its own 20
//                 bytes), g filler bytes so that n + 20 + g is a multiple of
//                 8, 8-byte EOF flag field (bit 7 of its first byte marks the
//                 last block), all enciphered from offset 8; MD5 over the
//                 stored block.
#ifndef VEXLOR_ENGINE_FORMAT_H_
#define VEXLOR_ENGINE_FORMAT_H_

#include <cstdint>

namespace vexlor {

inline constexpr std::uint8_t abHeaderNew[8] = {'V', 'E', 'X', 'L', 'O', 'R', '/', '1'};
// LF CR LF LF: any text-mode conversion of line endings changes it.
inline constexpr std::uint8_t abHeaderTrunc[4] = {0x0A, 0x0D, 0x0A, 0x0A};
inline constexpr std::uint8_t abP2Header[4] = {'V', 'R', 'N', 'D'};
inline constexpr std::uint8_t abBlockHeader[4] = {'B', 'L', 'O', 'K'};
// Found at offset 4 of files of the retired format.
inline constexpr std::uint8_t abHeaderOld[3] = {'P', 'A', 'D'};

inline constexpr int kVersionWritten = 0x107;
inline constexpr int kVersionOldest = 0x105;
inline constexpr int kVersionWithSalt = 0x107;  // salt fields present from here on

inline constexpr int kRecordBufferLength = 31028;
inline constexpr int kSecretBufLength = 400;
inline constexpr int kMaxSaltLength = 200;
inline constexpr int kSaltLength = 16;
inline constexpr int kPhase2MaterialLength = 132;
inline constexpr int kVrndRecordLength = 152;   // key material + inner hash
inline constexpr int kVrndStoredLength = 176;
inline constexpr int kMaxHeaderLength = 30004;  // readers refuse longer bodies
inline constexpr int kChunkLength = 30004;      // data length written
inline constexpr int kBlockDataOffset = 8;      // after "BLOK" and the length
inline constexpr int kMaxBlockDataLength = 30024;  // data length accepted
inline constexpr int kDigestFieldLength = 16;
inline constexpr int kInnerHashLength = 20;
inline constexpr int kEofFieldLength = 8;
inline constexpr std::uint8_t kEofFlag = 0x80;

// Length of the enciphered part of a block with n data bytes: data, inner
// hash and filler rounded up to a multiple of 8, then the EOF flag field.
constexpr int encipheredLength(int n) { return (n + kInnerHashLength + 7) / 8 * 8 + kEofFieldLength; }

// Flat integers: unsigned, most significant byte first.  `pos` advances.
inline void longToFlat(std::uint32_t value, std::uint8_t* buffer, int& pos) {
  buffer[pos] = static_cast<std::uint8_t>(value >> 24);
  buffer[pos + 1] = static_cast<std::uint8_t>(value >> 16);
  buffer[pos + 2] = static_cast<std::uint8_t>(value >> 8);
  buffer[pos + 3] = static_cast<std::uint8_t>(value);
  pos += 4;
}
inline void shortToFlat(std::uint32_t value, std::uint8_t* buffer, int& pos) {
  buffer[pos] = static_cast<std::uint8_t>(value >> 8);
  buffer[pos + 1] = static_cast<std::uint8_t>(value);
  pos += 2;
}
inline std::uint32_t longFromFlat(const std::uint8_t* buffer, int& pos) {
  const std::uint8_t* p = buffer + pos;
  pos += 4;
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}
inline std::uint32_t shortFromFlat(const std::uint8_t* buffer, int& pos) {
  const std::uint8_t* p = buffer + pos;
  pos += 2;
  return static_cast<std::uint32_t>(p[0]) << 8 | p[1];
}

}  // namespace vexlor

#endif  // VEXLOR_ENGINE_FORMAT_H_
