// A second, strict reading of a container, for checking what the program
// writes without trusting the program's own reader.
//
// Built only from the primitives (VMD5, VSHA1, VC4) and the engine's key
// derivation, with the offsets of support/container_layout.h.  It is
// stricter than the program: a stored data length above 30004, an EOF flag on
// any block but the last, a missing EOF flag and bytes after the last block
// all count as faults of the writer.
#ifndef VEXLOR_TESTS_SUPPORT_CONTAINER_READER_H_
#define VEXLOR_TESTS_SUPPORT_CONTAINER_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexlor::testing {

struct ReadBlock {
  std::size_t offset = 0;  // of the block in the container
  std::size_t n = 0;       // data length
  std::size_t gap = 0;     // filler bytes
  bool eof = false;        // bit 7 of the first byte of the EOF field
  // The deciphered filler and EOF field, gap + 8 bytes from blockGapAt(n).
  std::vector<std::uint8_t> filler;
};

struct ReadContainer {
  // The first fault found, empty when the whole container checked out.  The
  // fields below hold what was read up to that point.
  std::string error;
  std::size_t headerBodyLength = 0;  // L
  int version = 0;
  int algorithm = 0;
  std::uint32_t iterations = 0;
  std::vector<std::uint8_t> salt;    // empty before version 0x107
  std::string extension;             // the stored bytes
  std::vector<ReadBlock> blocks;
  std::vector<std::uint8_t> plain;
  // Key material derived on the way, for tests that make sure it never
  // shows in the program's output.
  std::vector<std::uint8_t> phase1Key;
  std::vector<std::uint8_t> phase2Key;
};

ReadContainer readContainer(const std::vector<std::uint8_t>& bytes, const std::string& passPhrase);

}  // namespace vexlor::testing

#endif  // VEXLOR_TESTS_SUPPORT_CONTAINER_READER_H_
