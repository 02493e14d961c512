// The engine's memory block: what it takes as input and how much output it
// holds.  The library's recovery still runs the engine over one.
#include <gtest/gtest.h>

#include <vector>

#include "cli/vexlor.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// No block, a negative length or one too large for the output beside it:
// refused without falling back to a file run.
TEST(MemoryMode, MissingOrOversizedBlocksAreRefused) {
  const Bytes data = testing::randomBytes(64, 1);
  Vexlor v;
  EXPECT_EQ(v.setMemBlock(nullptr, 0), 9);
  EXPECT_EQ(v.setMemBlock(nullptr, 10), 9);
  EXPECT_EQ(v.setMemBlock(data.data(), -1), 9);
  EXPECT_EQ(v.setMemBlock(data.data(), -64), 9);
  EXPECT_EQ(v.setMemBlock(data.data(), 2147483647), 9);
  EXPECT_FALSE(v.records.inMemory());
  EXPECT_EQ(v.outData(), nullptr);
  EXPECT_EQ(v.setMemBlock(data.data(), 0), 0) << "an empty block is a block";
  EXPECT_TRUE(v.records.inMemory());
}

// The output block holds the input length plus 1024 bytes and never grows:
// a write that would need more fails instead of writing past it.
TEST(MemoryMode, OutputCapacityIsInputLengthPlus1024) {
  const Bytes data = testing::randomBytes(2000, 8);
  Vexlor v;
  ASSERT_EQ(v.setMemBlock(data.data(), 500), 0);
  EXPECT_EQ(v.records.memory->memOutCapacity, 1524);
  EXPECT_EQ(v.outSize(), 0);
  EXPECT_EQ(v.writeBuffer(data.data(), 1000), 0);
  EXPECT_EQ(v.writeBuffer(data.data(), 524), 0);
  EXPECT_EQ(v.outSize(), 1524);
  EXPECT_EQ(v.writeBuffer(data.data(), 1), 10);
  v.records.outLen = 1;
  EXPECT_EQ(v.writeBuffer(), 10);
  EXPECT_EQ(v.outSize(), 1524);
}

}  // namespace
}  // namespace vexlor
