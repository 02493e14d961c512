// The library's Writer over the engine's pieces, and the way to make one
// with the caller's random generator, so that a test can give it the draws
// of an engine run and compare the containers byte for byte.
#ifndef VEXLOR_STREAM_WRITER_H_
#define VEXLOR_STREAM_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "crypto/vrg.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {

// As Writer::create, drawing salt, key material, filler and EOF fields from
// `rg`, which must outlive the writer.
std::unique_ptr<Writer> createWriterWithDraws(Sink& sink, Phrase phrase, const Options& options,
                                              VRG& rg, Status* status);

// The stored length of a data block of `n` bytes (n up to 30004).
std::size_t storedDataBlockLength(std::int32_t n);
// The length of a file header and VRND record with `extensionLength`
// stored bytes of extension.
std::size_t containerHeadLength(std::size_t extensionLength);
// What a container of `plain` bytes takes beside the head; 0 when that does
// not fit in a size_t.
std::size_t containerBlocksLength(std::uint64_t plain);
// The data length of the block a writer holds back after `plainBytes`.
std::int32_t heldBack(std::int64_t plainBytes);

}  // namespace vexlor

#endif  // VEXLOR_STREAM_WRITER_H_
