// The container format: every magic, offset, length and bound of it, named
// once, for the codecs, the record kernels and recovery alike.  Depends on
// nothing, so that every layer from crypto up may take its layout from here.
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
#ifndef VEXLOR_FORMAT_LAYOUT_H_
#define VEXLOR_FORMAT_LAYOUT_H_

#include <cstdint>

namespace vexlor {

inline constexpr std::uint8_t abHeaderNew[8] = {'V', 'E', 'X', 'L', 'O', 'R', '/', '1'};
// LF CR LF LF: any text-mode conversion of line endings changes it.
inline constexpr std::uint8_t abHeaderTrunc[4] = {0x0A, 0x0D, 0x0A, 0x0A};
inline constexpr std::uint8_t abP2Header[4] = {'V', 'R', 'N', 'D'};
inline constexpr std::uint8_t abBlockHeader[4] = {'B', 'L', 'O', 'K'};
// Found at offset 4 of files of the retired format.
inline constexpr std::uint8_t abHeaderOld[3] = {'P', 'A', 'D'};
inline constexpr int kOldMagicOffset = 4;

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

// --- the file header --------------------------------------------------------
inline constexpr int kMagicLength = 8;
inline constexpr int kProbeOffset = 8;         // the trunc header
inline constexpr int kProbeLength = 4;
inline constexpr int kBodyLengthOffset = 12;   // u32 L
inline constexpr int kHeaderBodyOffset = 16;
// Magic, probe, body length and digest: a header's bytes besides its body.
inline constexpr int kHeaderFrameLength = kHeaderBodyOffset + kDigestFieldLength;
// Within the body.
inline constexpr int kBodyVersionOffset = 0;
inline constexpr int kBodyAlgorithmOffset = 2;
inline constexpr int kBodyIterationsOffset = 4;
inline constexpr int kBodySaltLengthOffset = 8;  // from kVersionWithSalt on
inline constexpr int kBodyFixedLength = 8;       // version, algorithm, key iterations
// The shortest body: the fixed fields and the extension length.
inline constexpr int kMinBodyLength = kBodyFixedLength + 2;

// --- the VRND record ----------------------------------------------------------
inline constexpr int kRecordMagicLength = 4;
inline constexpr int kRecordLengthOffset = 4;    // u32, in the VRND record and a block
inline constexpr int kRecordHeadLength = 8;      // magic and length, in the clear
inline constexpr int kVrndMaterialOffset = kRecordHeadLength;
inline constexpr int kVrndInnerHashOffset = kVrndMaterialOffset + kPhase2MaterialLength;
inline constexpr int kVrndDigestOffset = kRecordHeadLength + kVrndRecordLength;
static_assert(kVrndDigestOffset + kDigestFieldLength == kVrndStoredLength);

// --- data blocks ------------------------------------------------------------------
// The enciphered part begins at the data and is a whole number of these long
// before the EOF field.
inline constexpr int kFillerAlignment = 8;
static_assert(kBlockDataOffset == kRecordHeadLength);

// Length of the enciphered part of a block with n data bytes: data, inner
// hash and filler rounded up to a multiple of 8, then the EOF flag field.
constexpr int encipheredLength(int n) {
  return (n + kInnerHashLength + kFillerAlignment - 1) / kFillerAlignment * kFillerAlignment +
         kEofFieldLength;
}
// Where a block's inner hash lies, behind its n data bytes.
constexpr int innerHashOffset(int n) { return kBlockDataOffset + n; }
// Where the EOF field and the outer digest of a block of e enciphered bytes lie.
constexpr int eofFieldOffset(int e) { return kBlockDataOffset + e - kEofFieldLength; }
constexpr int outerDigestOffset(int e) { return kBlockDataOffset + e; }
// A stored block of e enciphered bytes: header, those bytes, outer digest.
constexpr int storedBlockLength(int e) { return kBlockDataOffset + e + kDigestFieldLength; }
// The filler behind n data bytes and their inner hash.
constexpr int fillerLength(int n) {
  return (kFillerAlignment - (n + kInnerHashLength) % kFillerAlignment) % kFillerAlignment;
}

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
// The same at a fixed place.
inline std::uint32_t longAt(const std::uint8_t* p) {
  int pos = 0;
  return longFromFlat(p, pos);
}
inline std::uint32_t shortAt(const std::uint8_t* p) {
  int pos = 0;
  return shortFromFlat(p, pos);
}

}  // namespace vexlor

#endif  // VEXLOR_FORMAT_LAYOUT_H_
