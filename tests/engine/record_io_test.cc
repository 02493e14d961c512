// Flat integers and the record buffers: assembling, patching, flushing to a
// file or a memory block, and reading from either.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/vexlor.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::toHex;

// Reads outBuf directly, whatever outLen says, so a test can also look at the byte just past the
// append position.
std::string outHex(const Vexlor& v, int from, int n) { return toHex(v.outBuf + from, static_cast<std::size_t>(n)); }

// The appends take 4 + 2 + 4 + 2 + 2 = 14 bytes, and 263 comes out as 00000107. The dump covers 15
// bytes: the last must still be 00, which shows that the zero-length append of "zz" stored
// nothing.
TEST(RecordAssembly, AppendedIntegersAreMostSignificantByteFirst) {
  Vexlor v;
  v.putLong(263);
  EXPECT_EQ(v.outLen, 4);
  v.putShort(2);
  EXPECT_EQ(v.outLen, 6);
  v.putLong(0xFFFFFFFE);
  v.putShort(0x12345);  // only the low 16 bits fit a short
  EXPECT_EQ(v.outLen, 12);
  v.putBytes("ab", 2);
  v.putBytes("zz", 0);
  EXPECT_EQ(v.outLen, 14);
  EXPECT_EQ(outHex(v, 0, 15), "00000107" "0002" "fffffffe" "2345" "6162" "00");
}

// With an offset argument the put methods overwrite in place. The patches cover bytes 0-1, 12-15
// and 27-29, the last ending exactly at outLen. The 0xEE filler exposes a patch that strays, and
// the 31st byte one that runs past the end.
TEST(RecordAssembly, PatchingAtAnOffsetLeavesTheAppendPosition) {
  Vexlor v;
  const std::vector<std::uint8_t> filler(30, 0xEE);
  v.putBytes(filler.data(), 30);
  v.putLong(0x01020304, 12);
  v.putShort(0xA0B0, 0);
  v.putBytes("xyz", 3, 27);
  EXPECT_EQ(v.outLen, 30);
  EXPECT_EQ(outHex(v, 0, 31),
            "a0b0eeeeeeeeeeeeeeeeeeee" "01020304" "eeeeeeeeeeeeeeeeeeeeee" "78797a" "00");
}

TEST(FlatIntegers, ReadBackUnsignedAndAdvance) {
  const std::uint8_t bytes[] = {0xFF, 0xFF, 0xFF, 0xFE, 0x80, 0x01, 0x00, 0x00, 0x01, 0x07};
  // Both readers take the position by reference and move it past what they read: 0 to 4, to 6, to
  // 10.
  int pos = 0;
  EXPECT_EQ(longFromFlat(bytes, pos), 4294967294u);
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(shortFromFlat(bytes, pos), 0x8001u);
  EXPECT_EQ(pos, 6);
  EXPECT_EQ(longFromFlat(bytes, pos), 263u);
  EXPECT_EQ(pos, 10);

  // A block's data length is the signed reading of the same bytes.
  Vexlor v;
  // The copy starts at 3, so offset n in inBuf is bytes[n - 3]. getLong(7) reads 80 01 00 00 and
  // getLong(9) reads 00 00 01 07; neither needs an aligned offset.
  std::memcpy(v.inBuf + 3, bytes, sizeof bytes);
  EXPECT_EQ(v.getLong(3), -2);
  EXPECT_EQ(v.getLong(7), static_cast<std::int32_t>(0x80010000));
  EXPECT_EQ(v.getLong(9), 263);
}

// --- memory output ---------------------------------------------------------------

class MemoryOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    v.memOut = std::make_unique<std::uint8_t[]>(capacity);
    // The 0xCC pattern makes even a partial copy into the free part visible in tail().
    std::memset(v.memOut.get(), 0xCC, capacity);
    v.memOutCapacity = capacity;
    v.memOutSize = capacity - 100;  // 100 bytes left
  }
  // Exactly the part that is free after SetUp, bytes 300 to 399.
  std::string tail() const { return toHex(v.memOut.get() + capacity - 100, 100); }
  static constexpr int capacity = 400;
  Vexlor v;
};

// One byte more than the 100 left. Both forms of writeBuffer must return 10 before copying
// anything, and the pending record stays in outBuf with outLen unchanged.
TEST_F(MemoryOutput, RecordThatDoesNotFitIsRefusedWhole) {
  const std::string before = tail();
  const std::vector<std::uint8_t> record(101, 0x11);
  v.putBytes(record.data(), 101);
  EXPECT_EQ(v.writeBuffer(), 10);
  EXPECT_EQ(v.outLen, 101);
  EXPECT_EQ(v.memOutSize, capacity - 100);
  EXPECT_EQ(tail(), before);

  EXPECT_EQ(v.writeBuffer(record.data(), 101), 10);
  EXPECT_EQ(v.memOutSize, capacity - 100);
  EXPECT_EQ(tail(), before);
}

// The boundary case: 60 bytes from outBuf and 40 from a caller's range bring memOutSize from 300
// to 360 to 400, equal to the capacity, which is still accepted.
TEST_F(MemoryOutput, RecordThatFitsExactlyIsAppended) {
  const std::vector<std::uint8_t> record(100, 0x22);
  v.putBytes(record.data(), 60);
  ASSERT_EQ(v.writeBuffer(), 0);
  EXPECT_EQ(v.outLen, 0);
  EXPECT_EQ(v.memOutSize, capacity - 40);
  // A data range goes straight to the block and leaves outBuf alone.
  v.putShort(7);
  ASSERT_EQ(v.writeBuffer(record.data(), 40), 0);
  EXPECT_EQ(v.memOutSize, capacity);
  EXPECT_EQ(v.outLen, 2);
  EXPECT_EQ(tail(), toHex(record));
  // Full: even one byte is refused now, an empty flush is not.
  EXPECT_EQ(v.writeBuffer("x", 1), 10);
  // Drops the pending short; its two bytes would no longer fit the full block.
  v.outLen = 0;
  EXPECT_EQ(v.writeBuffer(), 0);
}

// --- file output ---------------------------------------------------------------------

TEST(FileOutput, FlushWritesTheRecordAndEmptiesTheBuffer) {
  // Declared before the engine and so destroyed after it, also when an ASSERT leaves the test
  // early.
  TempDir dir;
  Vexlor v;
  v.outfileHandle.reset(std::fopen(dir.file("out").c_str(), "wb"));
  ASSERT_TRUE(v.outfileHandle);
  v.putBytes("record one", 10);
  ASSERT_EQ(v.writeBuffer(), 0);
  EXPECT_EQ(v.outLen, 0);
  v.putLong(0x41424344);
  ASSERT_EQ(v.writeBuffer(), 0);
  // Closing the file pushes out what stdio still buffers; read earlier, the file could look too
  // short.
  v.outfileHandle.reset();
  EXPECT_EQ(testing::readText(dir.file("out")), "record oneABCD");
}

// The first half has neither a file nor a memory block, so the flush must succeed without a
// destination. The second half has an open file, which must stay empty.
TEST(FileOutput, TestAndHashingRunsWriteNothingButEmptyTheBuffer) {
  TempDir dir;
  Vexlor v;
  v.testMode = outerTest;
  v.putBytes("header", 6);
  EXPECT_EQ(v.writeBuffer(), 0) << "no output file at all";
  EXPECT_EQ(v.outLen, 0);

  v.testMode = innerTest;
  v.outfileHandle.reset(std::fopen(dir.file("out").c_str(), "wb"));
  v.putBytes("header", 6);
  EXPECT_EQ(v.writeBuffer(), 0);
  EXPECT_EQ(v.outLen, 0);
  // Closed before the check, since bytes wrongly written could otherwise sit unseen in the stdio
  // buffer.
  v.outfileHandle.reset();
  EXPECT_TRUE(readFile(dir.file("out")).empty());
}

TEST(FileOutput, FailedWriteReportsAFullDiskAndKeepsTheRecord) {
  // On Linux every write to this device fails with "no space left", which stands in for a full
  // disk.
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  Vexlor v;
  v.outfileHandle.reset(full);
  // Larger than any stdio buffer, so the write reaches the device now.
  const std::vector<std::uint8_t> record(31000, 0x33);
  v.putBytes(record.data(), 31000);
  ::testing::internal::CaptureStdout();
  // A failed file write gives 1, where a full memory block gives 10. In both cases outLen is kept.
  EXPECT_EQ(v.writeBuffer(), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n\nWRITE ERROR - probably disk full\n");
  EXPECT_EQ(v.outLen, 31000);
}

// --- input ---------------------------------------------------------------------------

TEST(MemoryInput, ReadsUpToTheEndThenSignalsMinusOne) {
  const std::uint8_t block[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  Vexlor v;
  v.memIn = block;
  v.memInSize = 10;
  // The arguments are the byte count and the offset in inBuf where the data goes.
  EXPECT_EQ(v.readBuffer(4, 100), 4);
  EXPECT_EQ(toHex(v.inBuf + 100, 4), "00010203");
  EXPECT_EQ(v.readBuffer(30004, 0), 6) << "a short read returns what is left";
  EXPECT_EQ(toHex(v.inBuf, 6), "040506070809");
  EXPECT_EQ(v.memInPos, 10);
  // Only a read that starts at the end gives -1; the one before it, cut short from 30004 to 6
  // bytes, still returned its count.
  EXPECT_EQ(v.readBuffer(1, 0), -1);
  EXPECT_EQ(v.readBuffer(8, 0), -1);

  std::uint8_t dest[4] = {};
  // freadmem shares memInPos with readBuffer, so from 8 just two of the four bytes asked for
  // remain.
  v.memInPos = 8;
  EXPECT_EQ(v.freadmem(dest, 1, 4), 2);
  EXPECT_EQ(toHex(dest, 2), "0809");
  EXPECT_EQ(v.freadmem(dest, 1, 4), -1);
}

// Both read methods advance the same file position: 4, 3 and 3 bytes use up the ten. At the end a
// file gives 0 where a memory block gives -1, so code serving both sources must expect either
// value.
TEST(FileInput, ReadsUpToTheEndThenSignalsZero) {
  TempDir dir;
  testing::writeText(dir.file("in"), "0123456789");
  Vexlor v;
  v.infileHandle.reset(std::fopen(dir.file("in").c_str(), "rb"));
  ASSERT_TRUE(v.infileHandle);
  EXPECT_EQ(v.readBuffer(4, 8), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v.inBuf + 8), 4), "0123");
  std::uint8_t dest[3] = {};
  EXPECT_EQ(v.freadmem(dest, 1, 3), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dest), 3), "456");
  EXPECT_EQ(v.readBuffer(30004, 0), 3);
  EXPECT_EQ(v.readBuffer(8, 0), 0);
  EXPECT_EQ(v.freadmem(dest, 1, 3), 0);
}

}  // namespace
}  // namespace vexlor
