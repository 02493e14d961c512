// Recovery through the library: for the damaged containers the program's
// recovery is tried on, recover() must deliver what `vexlor -dr` writes,
// name the same lost ranges and tell the same report, reading the container
// as it comes in pieces of any size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/collecting_reporter.h"
#include "support/container_builder.h"
#include "support/damaged_container.h"
#include "support/container_layout.h"
#include "support/outer_digests.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "vexlor/vexlor.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::putU16;
using testing::putU32;

constexpr std::int64_t F = 30004;  // a full block's plain text
const char* const kPhrase = "pass phrase";  // the builder's default

// Yields at most `piece` bytes a read.
class PieceSource final : public Source {
 public:
  PieceSource(const Bytes& bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  Status read(std::uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
    *got = std::min({capacity, piece_, bytes_.size() - at_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), *got, buffer);
    at_ += *got;
    return Status::Ok();
  }

 private:
  const Bytes& bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

class BytesSink final : public Sink {
 public:
  Status write(const std::uint8_t* data, std::size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return Status::Ok();
  }
  Bytes bytes;
};

struct Recovered {
  Status status;
  Bytes plain;
  RecoveryReport report;
  std::string told;  // the messages, run together
};

Recovered recoverInLibrary(const Bytes& container, Phrase phrase, std::size_t piece, int threads) {
  PieceSource source(container, piece);
  BytesSink sink;
  testing::CollectingReporter reporter;
  Options options;
  options.threads = threads;
  options.reporter = &reporter;
  Recovered r;
  r.status = recover(source, sink, phrase, options, &r.report);
  r.plain = std::move(sink.bytes);
  r.told = reporter.messages;
  return r;
}

std::string lostLine(const Range& l) {
  if (l.length < 0) return "lost: output offset " + std::to_string(l.offset) + " to the end, length unknown";
  return "lost: output offset " + std::to_string(l.offset) + ", " + std::to_string(l.length) + " bytes" +
         (l.uncertain ? " (length uncertain)" : "");
}

// The lines of a recovery's own: its warnings, its failure, its report.
std::vector<std::string> recoveryLines(const std::string& text) {
  std::vector<std::string> found;
  for (const std::string& line : testing::lines(text)) {
    for (const char* prefix : {"warning: ", "nothing can be recovered", "(a wrong pass phrase", "damage: ",
                               "skipped: ", "ignored after the last block: ", "lost: ", "recovery: "}) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
  }
  return found;
}

// Whether every line of `told` is a line of `printed`, in the same order.
bool toldInOrder(const std::string& told, const std::string& printed) {
  const std::vector<std::string> all = testing::lines(printed);
  auto at = all.begin();
  for (const std::string& line : testing::lines(told)) {
    at = std::find(at, all.end(), line);
    if (at == all.end()) return false;
    ++at;
  }
  return true;
}

struct Case {
  const char* what;
  Bytes container;
  Code code = Code::ok;  // when the program recovers nothing
  std::string phrase = kPhrase;
};

// A container of four whole blocks and a short one, damaged as each case
// asks.
class Damage : public testing::DamagedContainer {
 public:
  Damage() : DamagedContainer(plan()) {}

 private:
  static testing::ContainerPlan plan() {
    testing::ContainerPlan p;
    p.plain = testing::randomBytes(static_cast<std::size_t>(4 * F + 1234), 14);
    return p;
  }
};

std::vector<Case> damagedContainers(const Damage& d) {
  const Bytes garbage = testing::randomBytes(100, 3);
  return {
      {"intact", d.bytes()},
      {"data of a middle block", d.flipped(d.at(2) + 8 + 29999, 0x40)},
      {"two damaged blocks", [&] {
         Bytes b = d.flipped(d.at(0) + 100);
         b.at(d.at(3) + 10) ^= 0x10;
         return b;
       }()},
      {"length field larger", d.length(2, 30004 + 9)},
      {"length field out of range", d.length(3, 0xFFFFFFFF)},
      {"a block deleted", d.without(2, 3)},
      {"garbage between two blocks", d.inserted(d.at(2), garbage)},
      {"garbage after the last block", d.inserted(d.bytes().size(), garbage)},
      {"cut inside a block", d.cut(d.at(3) + 5000)},
      {"header digest", d.flipped(testing::kHeaderDigestAt + 7)},
      {"version field", [&] {
         Bytes b = d.bytes();
         putU16(b, testing::kVersionAt, 0x117);
         return b;
       }()},
      {"VRND outer hash", d.flipped(d.vrnd() + testing::kVrndDigestAt + 2)},
      {"container magic", d.flipped(0)},
      {"wrong pass phrase", d.bytes(), Code::wrongPhrase, "pass phrasE"},
      {"shorter than any container", d.cut(60), Code::truncated},
      {"cut inside the VRND record", d.cut(d.vrnd() + 100), Code::truncated},
      {"not a container", testing::randomBytes(5000, 8), Code::notAContainer},
  };
}

// Each damaged container, recovered by the program and by the library on
// one thread from pieces of one byte and on four from pieces of 64 KiB.
TEST(Recover, GivesWhatTheProgramGivesForEachDamage) {
  const Damage d;
  for (const Case& c : damagedContainers(d)) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    testing::writeFile(dir.file("in.vlk"), c.container);
    const testing::RunResult program =
        testing::runVexlor({"-dr", "-k", c.phrase, "in.vlk", "out.bin"}, testing::inDir(dir));
    for (const auto& [piece, threads] : {std::pair<std::size_t, int>{1, 1}, {65536, 4}}) {
      const Recovered lib = recoverInLibrary(c.container, c.phrase, piece, threads);
      EXPECT_TRUE(toldInOrder(lib.told, program.out)) << lib.told << "\n---\n" << program.out;
      EXPECT_EQ(recoveryLines(lib.told), recoveryLines(program.out)) << program.out;
      if (c.code != Code::ok) {
        EXPECT_EQ(program.exitCode, 1);
        EXPECT_EQ(lib.status.code(), c.code) << lib.status.message();
        const std::string last = lib.status.message() + "\n";
        EXPECT_TRUE(lib.told.size() >= last.size() && lib.told.compare(lib.told.size() - last.size(), last.size(), last) == 0)
            << lib.told;
        EXPECT_TRUE(lib.plain.empty());
        continue;
      }
      ASSERT_TRUE(lib.status.ok()) << lib.status.message();
      EXPECT_EQ(program.exitCode, lib.report.lostAnything() ? 1 : 0) << program.out;
      std::vector<std::string> lost;
      for (const Range& r : lib.report.lost) lost.push_back(lostLine(r));
      std::vector<std::string> printedLost;
      for (const std::string& line : recoveryLines(program.out)) {
        if (line.rfind("lost: ", 0) == 0) printedLost.push_back(line);
      }
      EXPECT_EQ(lost, printedLost);
      EXPECT_EQ(lib.report.plainBytes, static_cast<std::int64_t>(lib.plain.size()));
      EXPECT_TRUE(lib.plain == testing::readFile(dir.file("out.bin")));
    }
  }
}

TEST(Recover, APhraseWithZeroBytesRoundTrips) {
  const std::string phrase("a\0b\0", 4);
  const Bytes plain = testing::randomBytes(static_cast<std::size_t>(3 * F), 5);
  BytesSink container;
  Options options;
  options.iterations = 100;
  Status status;
  std::unique_ptr<Writer> writer = Writer::create(container, phrase, options, &status);
  ASSERT_TRUE(writer) << status.message();
  ASSERT_TRUE(writer->write(plain.data(), plain.size()).ok());
  ASSERT_TRUE(writer->finish().ok());
  Bytes damaged = container.bytes;
  damaged.at(testing::recordLayout(damaged).blockStarts.at(1) + 500) ^= 0x08;

  const Recovered r = recoverInLibrary(damaged, phrase, 4096, 0);
  ASSERT_TRUE(r.status.ok()) << r.status.message();
  ASSERT_EQ(r.report.lost.size(), 1u);
  EXPECT_EQ(r.report.lost[0].offset, F);
  EXPECT_EQ(r.report.lost[0].length, F);
  Bytes expected = plain;
  std::fill(expected.begin() + F, expected.begin() + 2 * F, 0);
  EXPECT_TRUE(r.plain == expected);
  // The bytes after a zero byte count: the phrase cut there is another one.
  for (const std::string& other : {std::string("a"), std::string("a\0b", 3), std::string("a\0c\0", 4)}) {
    EXPECT_EQ(recoverInLibrary(damaged, other, 4096, 0).status.code(), Code::wrongPhrase);
  }
}

// The plain text of the large case: a pattern of its offset, so that
// neither side has to keep it.
std::uint8_t patternAt(std::uint64_t i) { return static_cast<std::uint8_t>((i ^ (i >> 9) ^ (i >> 17)) * 131 + 7); }

class FileSink final : public Sink {
 public:
  explicit FileSink(const std::string& path) : out_(path, std::ios::binary) {}
  Status write(const std::uint8_t* data, std::size_t size) override {
    out_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return out_ ? Status::Ok() : Status(Code::io, "write");
  }

 private:
  std::ofstream out_;
};

class FileSource final : public Source {
 public:
  FileSource(const std::string& path, std::size_t piece) : in_(path, std::ios::binary), piece_(piece) {}
  Status read(std::uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
    in_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(std::min(capacity, piece_)));
    *got = static_cast<std::size_t>(in_.gcount());
    return in_.bad() ? Status(Code::io, "read") : Status::Ok();
  }

 private:
  std::ifstream in_;
  std::size_t piece_;
};

// Checks what it is given against the pattern, zeros in [lostFrom, lostTo).
class PatternSink final : public Sink {
 public:
  PatternSink(std::int64_t lostFrom, std::int64_t lostTo) : lostFrom_(lostFrom), lostTo_(lostTo) {}
  Status write(const std::uint8_t* data, std::size_t size) override {
    for (std::size_t k = 0; k < size; ++k, ++written) {
      const bool lost = written >= lostFrom_ && written < lostTo_;
      if (data[k] != (lost ? 0 : patternAt(static_cast<std::uint64_t>(written))) && wrongAt < 0) wrongAt = written;
    }
    return Status::Ok();
  }
  std::int64_t written = 0;
  std::int64_t wrongAt = -1;  // the first byte that is not what it should be

 private:
  std::int64_t lostFrom_;
  std::int64_t lostTo_;
};

TEST(Recover, ALargeContainerComesInSmallPieces) {
  constexpr std::int64_t kPlain = 64LL << 20;
  constexpr std::int64_t kLostBlock = 1500;
  testing::TempDir dir;
  const std::string path = dir.file("large.vlk");
  {
    FileSink file(path);
    Options options;
    options.iterations = 100;
    Status status;
    std::unique_ptr<Writer> writer = Writer::create(file, kPhrase, options, &status);
    ASSERT_TRUE(writer) << status.message();
    std::vector<std::uint8_t> piece(1 << 20);
    for (std::int64_t at = 0; at < kPlain; at += static_cast<std::int64_t>(piece.size())) {
      for (std::size_t k = 0; k < piece.size(); ++k) piece[k] = patternAt(static_cast<std::uint64_t>(at) + k);
      ASSERT_TRUE(writer->write(piece.data(), piece.size()).ok());
    }
    ASSERT_TRUE(writer->finish().ok());
  }
  {
    // Every full block takes as many container bytes: the first two say
    // where the damaged one lies.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    Bytes head(3 * 30100);
    f.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    const testing::RecordLayout layout = testing::recordLayout(head);
    ASSERT_GE(layout.blockStarts.size(), 2u);
    const std::size_t stride = layout.blockStarts[1] - layout.blockStarts[0];
    // The byte is flipped, not set: a fixed value is already there once in
    // 256 containers, whose salts differ, and damages nothing then.
    const auto at = static_cast<std::streamoff>(layout.blockStarts[0] + kLostBlock * stride + 1000);
    f.seekg(at);
    const int stored = f.get();
    ASSERT_NE(stored, std::char_traits<char>::eof());
    f.seekp(at);
    f.put(static_cast<char>(stored ^ 0x5a));
  }
  FileSource source(path, 1021);
  PatternSink sink(kLostBlock * F, (kLostBlock + 1) * F);
  RecoveryReport report;
  const Status status = recover(source, sink, kPhrase, Options(), &report);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(sink.written, kPlain);
  EXPECT_EQ(sink.wrongAt, -1);
  ASSERT_EQ(report.lost.size(), 1u);
  EXPECT_EQ(report.lost[0].offset, kLostBlock * F);
  EXPECT_EQ(report.lost[0].length, F);
}

// vlk_recover_memory() returns the code of the fault, with nothing delivered,
// and tells a recovery with losses by the ranges it counts.
TEST(Recover, TheCInterfaceGivesEachFaultItsCode) {
  const Damage d;
  struct Want {
    const char* what;
    Bytes container;
    std::string phrase;
    int code;
  };
  const std::vector<Want> wants = {
      {"a wrong pass phrase", d.bytes(), "pass phrasE", VLK_ERR_WRONG_PHRASE},
      {"shorter than any container", d.cut(60), kPhrase, VLK_ERR_TRUNCATED},
      {"not a container", testing::randomBytes(5000, 8), kPhrase, VLK_ERR_NOT_A_CONTAINER},
      {"a damaged block", d.flipped(d.at(1) + 300), kPhrase, VLK_ERR_DAMAGED},
      {"intact", d.bytes(), kPhrase, VLK_OK},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.what);
    Bytes out(5 * F);
    std::size_t size = 1;
    std::size_t count = 1;
    vlk_range lost[2];
    EXPECT_EQ(vlk_recover_memory(w.container.data(), w.container.size(), w.phrase.data(), w.phrase.size(),
                                 out.data(), out.size(), &size, lost, 2, &count),
              w.code);
    const bool delivered = w.code == VLK_OK || w.code == VLK_ERR_DAMAGED;
    EXPECT_EQ(size, delivered ? 4 * F + 1234 : 0);
    EXPECT_EQ(count, w.code == VLK_ERR_DAMAGED ? 1u : 0u);
  }
}

// A source or a sink that fails ends the recovery with its own Status.
TEST(Recover, AFailingEndGivesItsOwnStatus) {
  const Damage d;
  class FailingSource final : public Source {
   public:
    explicit FailingSource(const Bytes& bytes) : inner_(bytes, 4096) {}
    Status read(std::uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
      if (++reads_ > 20) return Status(Code::io, "the source broke");
      return inner_.read(buffer, capacity, got);
    }
   private:
    PieceSource inner_;
    int reads_ = 0;
  };
  class FailingSink final : public Sink {
   public:
    Status write(const std::uint8_t*, std::size_t) override { return Status(Code::io, "the sink broke"); }
  };
  RecoveryReport report;
  FailingSource source(d.bytes());
  BytesSink sink;
  Status status = recover(source, sink, kPhrase, Options(), &report);
  EXPECT_EQ(status.code(), Code::io);
  EXPECT_EQ(status.message(), "the source broke");
  PieceSource whole(d.bytes(), 4096);
  FailingSink broken;
  status = recover(whole, broken, kPhrase, Options(), &report);
  EXPECT_EQ(status.code(), Code::io);
  EXPECT_EQ(status.message(), "the sink broke");
}

}  // namespace
}  // namespace vexlor
