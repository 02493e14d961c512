// SharedInput reads a file at offsets as one stream from its start would:
// where a read first comes short or fails, the input ends for every read
// after, even when the file would give those bytes now.
#include "stream/shared_input.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vexlor {
namespace {

// A file of `size` bytes (byte k is k mod 251) whose first read that
// reaches `failAt` fails, once, as a transient error would.
class OnceFailingFile : public ReadableFile {
 public:
  OnceFailingFile(std::int64_t size, std::int64_t failAt) : size_(size), failAt_(failAt) {}
  long read(void*, std::size_t) override { return -1; }
  bool info(FileInfo*) override { return false; }
  bool readsAtOffsets() override { return true; }
  long readAt(void* buffer, std::size_t n, std::int64_t offset) override {
    const std::int64_t end = offset + static_cast<std::int64_t>(n);
    if (!failed_ && offset <= failAt_ && failAt_ < end) {
      failed_ = true;
      if (failAt_ == offset) {
        errno = EIO;
        return -1;
      }
      n = static_cast<std::size_t>(failAt_ - offset);  // what came before the error
    }
    if (offset >= size_) return 0;
    if (offset + static_cast<std::int64_t>(n) > size_) n = static_cast<std::size_t>(size_ - offset);
    auto* p = static_cast<std::uint8_t*>(buffer);
    for (std::size_t k = 0; k < n; ++k) p[k] = static_cast<std::uint8_t>((offset + static_cast<std::int64_t>(k)) % 251);
    return static_cast<long>(n);
  }

 private:
  std::int64_t size_;
  std::int64_t failAt_;
  bool failed_ = false;
};

struct Read {
  std::int64_t offset;
  int length;
  int expected;  // bytes the read gives
};

TEST(SharedInput, TheFirstShortOrFailedReadEndsTheInputForEveryReadAfter) {
  const struct {
    std::string what;
    std::int64_t size;
    std::int64_t failAt;
    std::vector<Read> reads;
  } cases[] = {
      {"a whole file", 1000, 1 << 20, {{0, 400, 400}, {400, 400, 400}, {800, 400, 200}, {1000, 10, 0}}},
      {"reads out of order", 1000, 1 << 20, {{600, 300, 300}, {0, 600, 600}, {900, 200, 100}}},
      {"an error inside a read ends it there", 1000, 450, {{0, 400, 400}, {400, 100, 50}, {500, 100, 0}}},
      {"an error at a read's start", 1000, 400, {{400, 100, 0}, {0, 400, 400}, {450, 10, 0}}},
      {"a later read that failed first keeps earlier ones", 1000, 700,
       {{600, 200, 100}, {0, 300, 300}, {300, 400, 400}, {700, 10, 0}}},
      {"the end of the file ends reads past it", 500, 1 << 20, {{400, 200, 100}, {0, 500, 500}, {500, 1, 0}}},
      {"an error below the end of the file lowers the end", 1000, 450,
       {{900, 200, 100}, {400, 100, 50}, {600, 10, 0}, {0, 450, 450}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OnceFailingFile file(c.size, c.failAt);
    SharedInput input(file);
    for (const Read& r : c.reads) {
      SCOPED_TRACE("at " + std::to_string(r.offset));
      std::vector<std::uint8_t> got(static_cast<std::size_t>(r.length) + 1, 0xEE);
      ASSERT_EQ(input.read(got.data(), r.length, r.offset), r.expected);
      for (int k = 0; k < r.expected; ++k) {
        ASSERT_EQ(got[static_cast<std::size_t>(k)], static_cast<std::uint8_t>((r.offset + k) % 251));
      }
      EXPECT_EQ(got[static_cast<std::size_t>(r.expected)], 0xEE) << "a byte past what was read was written";
    }
  }
}

}  // namespace
}  // namespace vexlor
