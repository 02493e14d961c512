// Flat integers and the record buffers: assembling, patching, flushing to a
// file or a caller's sink, and reading from a file.
#include <gtest/gtest.h>

#include <errno.h>

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "file/output_file.h"
#include "platform/env.h"
#include "stream/records.h"
#include "stream/result_code.h"
#include "stream/settings.h"
#include "support/collecting_reporter.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::toHex;

std::string outHex(const Records& records, int from, int n) {
  return toHex(records.outBuf + from, static_cast<std::size_t>(n));
}

TEST(RecordAssembly, AppendedIntegersAreMostSignificantByteFirst) {
  Records records;
  records.putLong(263);
  EXPECT_EQ(records.outLen, 4);
  records.putShort(2);
  EXPECT_EQ(records.outLen, 6);
  records.putLong(0xFFFFFFFE);
  records.putShort(0x12345);  // only the low 16 bits fit a short
  EXPECT_EQ(records.outLen, 12);
  records.putBytes("ab", 2);
  records.putBytes("zz", 0);
  EXPECT_EQ(records.outLen, 14);
  EXPECT_EQ(outHex(records, 0, 15), "00000107" "0002" "fffffffe" "2345" "6162" "00");
}

TEST(RecordAssembly, PatchingAtAnOffsetLeavesTheAppendPosition) {
  Records records;
  const std::vector<std::uint8_t> filler(30, 0xEE);
  records.putBytes(filler.data(), 30);
  records.putLong(0x01020304, 12);
  records.putShort(0xA0B0, 0);
  records.putBytes("xyz", 3, 27);
  EXPECT_EQ(records.outLen, 30);
  EXPECT_EQ(outHex(records, 0, 31),
            "a0b0eeeeeeeeeeeeeeeeeeee" "01020304" "eeeeeeeeeeeeeeeeeeeeee" "78797a" "00");
}

TEST(FlatIntegers, ReadBackUnsignedAndAdvance) {
  const std::uint8_t bytes[] = {0xFF, 0xFF, 0xFF, 0xFE, 0x80, 0x01, 0x00, 0x00, 0x01, 0x07};
  int pos = 0;
  EXPECT_EQ(longFromFlat(bytes, pos), 4294967294u);
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(shortFromFlat(bytes, pos), 0x8001u);
  EXPECT_EQ(pos, 6);
  EXPECT_EQ(longFromFlat(bytes, pos), 263u);
  EXPECT_EQ(pos, 10);

  // A block's data length is the signed reading of the same bytes.
  Records records;
  std::memcpy(records.inBuf + 3, bytes, sizeof bytes);
  EXPECT_EQ(records.getLong(3), -2);
  EXPECT_EQ(records.getLong(7), static_cast<std::int32_t>(0x80010000));
  EXPECT_EQ(records.getLong(9), 263);
}

// --- a caller's sink -------------------------------------------------------------

// A caller's sink that takes `room` bytes and refuses anything beyond, as
// the library's sinks answer: the refusal is the caller's to tell.
class RefusingSink : public RecordSink {
 public:
  explicit RefusingSink(int room) : room_(room) {}
  int write(const std::uint8_t* data, int length) override {
    if (length > room_) return resultMemoryOutputFull;
    taken.insert(taken.end(), data, data + length);
    room_ -= length;
    return 0;
  }
  std::vector<std::uint8_t> taken;

 private:
  int room_;
};

// A refused record stays whole in outBuf and nothing is told: unlike a
// failed file write, the message is the caller's.
TEST(CallerSinkOutput, RefusedRecordStaysWholeAndUntold) {
  testing::CollectingReporter heard;
  RunOptions settings;
  settings.reporter = &heard;
  Records records;
  records.settings = &settings;
  auto sink = std::make_unique<RefusingSink>(100);
  RefusingSink* caller = sink.get();
  records.sink = std::move(sink);
  const std::vector<std::uint8_t> record(101, 0x11);
  records.putBytes(record.data(), 60);
  ASSERT_EQ(records.writeBuffer(), 0);
  EXPECT_EQ(records.outLen, 0);
  records.putBytes(record.data(), 41);
  EXPECT_EQ(records.writeBuffer(), resultMemoryOutputFull);
  EXPECT_EQ(records.outLen, 41);
  EXPECT_EQ(records.writeBuffer(record.data(), 41), resultMemoryOutputFull);
  EXPECT_EQ(records.outLen, 41) << "a range leaves outBuf alone";
  EXPECT_EQ(caller->taken, std::vector<std::uint8_t>(60, 0x11));
  EXPECT_EQ(heard.told, "");
}

// --- file output ---------------------------------------------------------------------

std::unique_ptr<RecordSink> fileSink(const std::string& path) {
  std::unique_ptr<OutputFile> file = OutputFile::open(*Env::Default(), path, 0600);
  EXPECT_TRUE(file) << path;
  return file;
}

TEST(FileOutput, FlushWritesTheRecordAndEmptiesTheBuffer) {
  TempDir dir;
  Records records;
  records.sink = fileSink(dir.file("out"));
  records.putBytes("record one", 10);
  ASSERT_EQ(records.writeBuffer(), 0);
  EXPECT_EQ(records.outLen, 0);
  records.putLong(0x41424344);
  ASSERT_EQ(records.writeBuffer(), 0);
  EXPECT_EQ(records.sink->finish(), 0);
  EXPECT_EQ(testing::readText(dir.file("out")), "record oneABCD");
}

TEST(FileOutput, TestAndHashingRunsWriteNothingButEmptyTheBuffer) {
  Records records;
  records.sink = std::make_unique<NullSink>();
  records.putBytes("header", 6);
  EXPECT_EQ(records.writeBuffer(), 0);
  EXPECT_EQ(records.outLen, 0);
}

TEST(FileOutput, WithoutAnOutputEveryWriteFails) {
  testing::CollectingReporter heard;
  RunOptions settings;
  settings.reporter = &heard;
  Records records;
  records.settings = &settings;
  records.putBytes("header", 6);
  EXPECT_EQ(records.writeBuffer(), 1);
  EXPECT_EQ(heard.told, "\n\nWRITE ERROR - probably disk full\n");
}

// The cause comes from errno: a full disk keeps its line, and so does a
// failure whose cause is not known; the others are told apart.
TEST(FileOutput, WriteErrorLineTellsTheCause) {
  const struct {
    int error;
    const char* line;
  } cases[] = {
      {ENOSPC, "\n\nWRITE ERROR - probably disk full\n"},
      {0, "\n\nWRITE ERROR - probably disk full\n"},
      {EPIPE, "\n\nWRITE ERROR - broken pipe, the reader of the output has gone\n"},
      {EFBIG, "\n\nWRITE ERROR - file size limit reached\n"},
      {EIO, "\n\nWRITE ERROR - Input/output error\n"},
      {EDQUOT, "\n\nWRITE ERROR - Disk quota exceeded\n"},
  };
  for (const auto& c : cases) {
    testing::CollectingReporter reporter;
    RunOptions settings;
    settings.reporter = &reporter;
    reportWriteError(settings, c.error);
    EXPECT_EQ(reporter.messages, c.line) << c.error;
  }
}

TEST(FileOutput, FailedWriteReportsAFullDiskAndKeepsTheRecord) {
  std::unique_ptr<OutputFile> full = OutputFile::open(*Env::Default(), "/dev/full", 0600);
  if (!full) GTEST_SKIP() << "no /dev/full";
  testing::CollectingReporter heard;
  RunOptions settings;
  settings.reporter = &heard;
  Records records;
  records.settings = &settings;
  records.sink = std::move(full);
  const std::vector<std::uint8_t> record(31000, 0x33);
  records.putBytes(record.data(), 31000);
  EXPECT_EQ(records.writeBuffer(), 1);
  EXPECT_EQ(heard.told, "\n\nWRITE ERROR - probably disk full\n");
  EXPECT_EQ(records.outLen, 31000);
  EXPECT_EQ(records.sink->finish(), 1) << "a failed write also fails the end of the output";
}

// --- input ---------------------------------------------------------------------------

TEST(FileInput, ReadsUpToTheEndThenSignalsZero) {
  TempDir dir;
  testing::writeText(dir.file("in"), "0123456789");
  Records records;
  std::unique_ptr<ReadableFile> file = Env::Default()->openForReading(dir.file("in"));
  ASSERT_TRUE(file);
  records.source = std::make_unique<FileSource>(std::move(file));
  EXPECT_EQ(records.readBuffer(4, 8), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(records.inBuf + 8), 4), "0123");
  std::uint8_t dest[3] = {};
  EXPECT_EQ(records.freadmem(dest, 1, 3), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dest), 3), "456");
  EXPECT_EQ(records.readBuffer(30004, 0), 3);
  EXPECT_EQ(records.readBuffer(8, 0), 0);
  EXPECT_EQ(records.freadmem(dest, 1, 3), 0);
}

TEST(FileInput, RewindsToTheFirstByteOnlyWhileItHoldsIt) {
  TempDir dir;
  const std::vector<std::uint8_t> data = testing::randomBytes(300000, 7);
  testing::writeFile(dir.file("in"), data);
  FileSource source(Env::Default()->openForReading(dir.file("in")));
  std::uint8_t first[8];
  ASSERT_EQ(source.read(first, 8), 8);
  ASSERT_TRUE(source.rewind());
  // The whole input, from its first byte, in record-sized reads that cross
  // the transfers.
  std::vector<std::uint8_t> back;
  std::vector<std::uint8_t> chunk(30004);
  for (std::int32_t n; (n = source.read(chunk.data(), 30004)) > 0;) {
    back.insert(back.end(), chunk.begin(), chunk.begin() + n);
  }
  EXPECT_EQ(back, data);
  EXPECT_FALSE(source.rewind()) << "the first bytes are no longer held";
}

// Remembers how much each read asked of the file.
class RecordingFile : public ReadableFile {
 public:
  RecordingFile(std::unique_ptr<ReadableFile> file, std::vector<std::size_t>* asked)
      : file_(std::move(file)), asked_(asked) {}
  long read(void* buffer, std::size_t n) override {
    asked_->push_back(n);
    return file_->read(buffer, n);
  }
  bool info(FileInfo* out) override { return file_->info(out); }

 private:
  std::unique_ptr<ReadableFile> file_;
  std::vector<std::size_t>* asked_;
};

// Requests of every size, small ones served from the transfer buffer and
// large ones read straight to the caller, interleaved so that a large one
// starts while bytes of the last transfer wait: the bytes come in order,
// none twice, and past the held head the file is asked for a whole
// transfer (128 KiB) or more at a time.
TEST(FileInput, LargeAndSmallRequestsInterleavedGiveTheFileInOrder) {
  TempDir dir;
  constexpr std::size_t kMiB = 1024 * 1024;
  const std::vector<std::uint8_t> data = testing::randomBytes(5 * kMiB + 777, 8);
  testing::writeFile(dir.file("in"), data);
  const std::vector<std::vector<std::size_t>> plans = {
      {30004},
      {8, 30004, 2 * kMiB, 100, kMiB + 3, 30004},
      {kMiB, kMiB - 1, kMiB + 1, 7},
      {3 * kMiB, 6 * kMiB},
  };
  for (const auto& plan : plans) {
    SCOPED_TRACE(plan.size());
    std::vector<std::size_t> asked;
    FileSource source(std::make_unique<RecordingFile>(Env::Default()->openForReading(dir.file("in")), &asked));
    std::vector<std::uint8_t> back;
    std::vector<std::uint8_t> buffer(6 * kMiB);
    for (std::size_t k = 0;; ++k) {
      const std::size_t want = plan[std::min(k, plan.size() - 1)];
      const std::int32_t n = source.read(buffer.data(), static_cast<int>(want));
      ASSERT_GE(n, 0);
      back.insert(back.end(), buffer.begin(), buffer.begin() + n);
      if (static_cast<std::size_t>(n) < want) break;
    }
    EXPECT_TRUE(back == data);
    EXPECT_TRUE(source.atEnd());
    EXPECT_FALSE(source.failed());
    // The head is read as asked for, up to 128 KiB; after it, whole transfers.
    std::size_t headBytes = 0;
    std::size_t k = 0;
    for (; k < asked.size() && headBytes + asked[k] <= 128 * 1024; ++k) headBytes += asked[k];
    for (; k < asked.size(); ++k) EXPECT_GE(asked[k], 128 * 1024) << "read " << k;
  }
}

}  // namespace
}  // namespace vexlor
