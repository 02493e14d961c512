// The "tell it" side of the format's codecs: every fault they find, told
// with the program's own text through the run's Reporter.  One table per
// codec, so that each message exists once.
#ifndef VEXLOR_STREAM_FORMAT_MESSAGES_H_
#define VEXLOR_STREAM_FORMAT_MESSAGES_H_

#include <cstdint>
#include <string>

#include "crypto/record_kernels.h"
#include "format/block_codec.h"
#include "format/file_header_codec.h"
#include "format/vrnd_codec.h"
#include "stream/settings.h"

namespace vexlor {

// The texts the tell functions say, newline included, for a caller that
// hands the fault on instead of telling it.
std::string headerFaultText(HeaderFault fault, const HeaderFields& fields);
std::string vrndFaultText(VrndFault fault, const std::uint8_t* record);
std::string blockHeaderFaultText(BlockHeaderFault fault, const std::uint8_t* head, std::int32_t got);
std::string incompleteBlockText();
std::string blockCheckFaultText(BlockCheck check);

// Each says the fault's message and returns 1.
int tellHeaderFault(const RunOptions& settings, HeaderFault fault, const HeaderFields& fields);
int tellVrndFault(const RunOptions& settings, VrndFault fault, const std::uint8_t* record);
// `head`: the `got` bytes of the block header judged.
int tellBlockHeaderFault(const RunOptions& settings, BlockHeaderFault fault, const std::uint8_t* head,
                         std::int32_t got);
int tellIncompleteBlock(const RunOptions& settings);
// A block whose digests did not both hold; `check` not ok.
int tellBlockCheckFault(const RunOptions& settings, BlockCheck check);

}  // namespace vexlor

#endif  // VEXLOR_STREAM_FORMAT_MESSAGES_H_
