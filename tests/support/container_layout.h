// The byte layout of a container, written out once for the tests and the
// fuzz targets: named offsets, the record arithmetic and big-endian field
// access.  Deliberately independent of the program's own format code, so
// that a wrong offset there cannot hide behind the same offset here.
// Standard library only: the fuzz build has no GoogleTest.
//
// Offsets in the file header count from the start of the container; those of
// the VRND record and of a data block count from the start of their record.
#ifndef VEXLOR_TESTS_SUPPORT_CONTAINER_LAYOUT_H_
#define VEXLOR_TESTS_SUPPORT_CONTAINER_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexlor::testing {

// --- big-endian fields ---------------------------------------------------------------

inline std::uint32_t readU16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]);
}
inline std::uint32_t readU32(const std::uint8_t* p) { return readU16(p) << 16 | readU16(p + 2); }
inline std::uint32_t readU16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return readU16(bytes.data() + at);
}
inline std::uint32_t readU32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return readU32(bytes.data() + at);
}

// Field surgery; an offset past the bytes throws std::out_of_range.
inline void putU16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  bytes.at(at) = static_cast<std::uint8_t>(value >> 8);
  bytes.at(at + 1) = static_cast<std::uint8_t>(value);
}
inline void putU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  putU16(bytes, at, value >> 16);
  putU16(bytes, at + 2, value & 0xFFFF);
}

// --- file header -----------------------------------------------------------------------

inline constexpr std::size_t kDigestLength = 16;      // every outer MD5
inline constexpr std::size_t kInnerHashLength = 20;   // every inner SHA-1

inline constexpr std::size_t kMagicAt = 0;            // "VEXLOR/1"
inline constexpr std::size_t kTruncHeaderAt = 8;      // 0A 0D 0A 0A
inline constexpr std::size_t kHeaderLengthAt = 12;    // u32 body length L
inline constexpr std::size_t kHeaderBodyAt = 16;
inline constexpr std::size_t kVersionAt = 16;         // u16
inline constexpr std::size_t kAlgorithmAt = 18;       // u16
inline constexpr std::size_t kIterationsAt = 20;      // u32, in every version
inline constexpr std::size_t kSaltLengthAt = 24;      // u16, from version 0x107 on
inline constexpr std::size_t kSaltAt = 26;
inline constexpr std::size_t kMaxHeaderBodyLength = 30004;  // readers refuse longer

// The header digest covers everything before it; the VRND record follows it.
constexpr std::size_t headerDigestAt(std::size_t bodyLength) { return kHeaderBodyAt + bodyLength; }
constexpr std::size_t headerEnd(std::size_t bodyLength) { return headerDigestAt(bodyLength) + kDigestLength; }

// The header the program writes: version 0x107, 16 salt bytes, no extension.
inline constexpr std::size_t kWrittenSaltLength = 16;
inline constexpr std::size_t kExtensionLengthAt = kSaltAt + kWrittenSaltLength;  // u16
inline constexpr std::size_t kWrittenHeaderBodyLength = kExtensionLengthAt + 2 - kHeaderBodyAt;
inline constexpr std::size_t kHeaderDigestAt = headerDigestAt(kWrittenHeaderBodyLength);
inline constexpr std::size_t kVrndAt = headerEnd(kWrittenHeaderBodyLength);

// --- VRND record -----------------------------------------------------------------------

inline constexpr std::size_t kVrndLengthAt = 4;        // u32 152
inline constexpr std::size_t kVrndBodyAt = 8;          // enciphered from here
inline constexpr std::size_t kVrndMaterialLength = 132;
inline constexpr std::size_t kVrndInnerHashAt = kVrndBodyAt + kVrndMaterialLength;
inline constexpr std::size_t kVrndBodyLength = kVrndMaterialLength + kInnerHashLength;
inline constexpr std::size_t kVrndDigestAt = kVrndBodyAt + kVrndBodyLength;
inline constexpr std::size_t kVrndSize = kVrndDigestAt + kDigestLength;

inline constexpr std::size_t kFirstBlockAt = kVrndAt + kVrndSize;  // behind the written header

// --- data block with n data bytes ------------------------------------------------------

inline constexpr std::size_t kBlockLengthAt = 4;      // u32 n
inline constexpr std::size_t kBlockDataAt = 8;        // enciphered from here
inline constexpr std::size_t kEofFieldLength = 8;     // bit 7 of its first byte: last block
inline constexpr std::size_t kWrittenBlockLength = 30004;   // the most the writer stores
inline constexpr std::size_t kMaxBlockDataLength = 30024;   // the most readers accept

// Filler that makes data and inner hash a multiple of 8.
constexpr std::size_t blockGap(std::size_t n) { return (8 - (n + kInnerHashLength) % 8) % 8; }
constexpr std::size_t blockInnerHashAt(std::size_t n) { return kBlockDataAt + n; }
constexpr std::size_t blockGapAt(std::size_t n) { return blockInnerHashAt(n) + kInnerHashLength; }
constexpr std::size_t blockEofFieldAt(std::size_t n) { return blockGapAt(n) + blockGap(n); }
constexpr std::size_t blockEncipheredLength(std::size_t n) {
  return n + kInnerHashLength + blockGap(n) + kEofFieldLength;
}
constexpr std::size_t blockDigestAt(std::size_t n) { return kBlockDataAt + blockEncipheredLength(n); }
constexpr std::size_t blockSize(std::size_t n) { return blockDigestAt(n) + kDigestLength; }

}  // namespace vexlor::testing

#endif  // VEXLOR_TESTS_SUPPORT_CONTAINER_LAYOUT_H_
