// Crafting containers byte by byte, for tests that need one the program would
// never write: older versions, a chosen salt or extension, chosen block
// splits and EOF flags, and fields damaged afterwards.
//
// Built only from the primitives (VMD5, VSHA1, VC4) and the key
// derivation of keys/, with the offsets of support/container_layout.h; nothing goes
// through the program's own writer, so a fault there cannot hide behind the
// same fault in the fixture.  Fields are patched with putU16/putU32 of that
// header and digests made to fit again with support/outer_digests.h.
#ifndef VEXLOR_TESTS_SUPPORT_CONTAINER_BUILDER_H_
#define VEXLOR_TESTS_SUPPORT_CONTAINER_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexlor::testing {

struct ContainerPlan {
  int version = 0x107;
  int algorithm = 2;
  std::int32_t iterations = 100;   // at least 1; patch the field for other values
  // Written from version 0x107 on; older versions have no salt fields and
  // derive the key from the pass phrase alone.
  std::vector<std::uint8_t> salt = {0x5a, 0x1f, 0x00, 0x80, 0x33, 0xc4, 0x07, 0xee,
                                    0x10, 0x92, 0x4b, 0x6d, 0xff, 0x01, 0x7e, 0x28};
  std::string extension;           // the stored bytes; empty gives E = 0
  std::size_t bodyPadding = 0;     // unused bytes at the end of the header body
  std::string passPhrase = "pass phrase";
  std::vector<std::uint8_t> plain;
  // Data length of each block, summing to plain.size(); empty: chunks of
  // 30004 bytes (one empty block for an empty plain text).
  std::vector<std::size_t> blocks;
  // EOF flag of each block; empty: set on the last block only.
  std::vector<bool> eofFlags;
  std::uint32_t seed = 1;          // key material, gap fillers, EOF fields
};

struct BlockPlace {
  std::size_t offset = 0;  // of the block in the container
  std::size_t n = 0;       // data length
  std::size_t gap = 0;     // filler bytes
  std::size_t size = 0;    // n + gap + 52
};

struct Container {
  std::vector<std::uint8_t> bytes;
  std::size_t headerBodyLength = 0;  // L
  std::size_t vrndOffset = 0;        // 32 + L
  std::vector<BlockPlace> blocks;
};

Container buildContainer(const ContainerPlan& plan);

// The 32 bytes of key material the untimed derivation (keys/) gives for
// the secret after exactly `iterations` iterations.
std::vector<std::uint8_t> deriveKeyMaterial(const std::vector<std::uint8_t>& secret,
                                            std::int32_t iterations);
// The secret of the phase-1 derivation: the pass phrase, followed by the
// salt from version 0x107 on.
std::vector<std::uint8_t> phase1Secret(const std::string& passPhrase, int version,
                                       const std::vector<std::uint8_t>& salt);

}  // namespace vexlor::testing

#endif  // VEXLOR_TESTS_SUPPORT_CONTAINER_BUILDER_H_
