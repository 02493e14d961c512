// The Writer and the Reader as a caller meets them: round trips at every
// size around the block boundaries, the same container whatever the pieces
// written, the program's container for the same draws, and the containers
// of the independent implementation.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cli/vexlor.h"
#include "crypto/vrg.h"
#include "lib/memory_io.h"
#include "platform/env.h"
#include "stream/writer.h"
#include "support/temp_dir.h"
#include "support/test_data.h"
#include "vexlor/vexlor.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;
const char kPhrase[] = "stream phrase";
// Both seeding calls pass sizeof kDraws, so the terminating NUL is seeded too, 15 bytes in all.
// The containers can match only while both sides seed exactly the same bytes.
const char kDraws[] = "the same draws";

// A low iteration count keeps the many key derivations here cheap. Readers may still be opened
// with plain Options(), because the count they need travels in the container.
Options fast() {
  Options options;
  options.iterations = 100;
  return options;
}

// A full block holds 30004 plain bytes, so the sizes fall one below, at and one above one block
// and two blocks (60008). The last, 90013, is three full blocks and one byte.
const std::vector<std::size_t> kSizes = {0, 1, 30003, 30004, 30005, 60007, 60008, 60009, 90013};

TEST(Streams, RoundTripAtEverySizeAroundTheBlockBoundaries) {
  for (const std::size_t size : kSizes) {
    const Bytes plain = testing::randomBytes(size, static_cast<std::uint32_t>(size) + 3);
    Bytes container;
    ASSERT_TRUE(encryptMemory(plain.data(), plain.size(), kPhrase, fast(), &container).ok()) << size;
    // Equality, not an upper limit: with no stored extension the bound is the exact container
    // size.
    EXPECT_EQ(container.size(), vlk_encrypt_bound(size)) << size;
    Bytes back;
    const Status s = decryptMemory(container.data(), container.size(), kPhrase, fast(), &back);
    ASSERT_TRUE(s.ok()) << size << ": " << s.message();
    EXPECT_EQ(back, plain) << size;
    // Each check gets a source of its own, so each starts at the first byte. This one is given no
    // pass phrase: the container must pass testContainer without a key.
    BlockSource keyless(container.data(), container.size());
    EXPECT_TRUE(testContainer(keyless, Options()).ok()) << size;
    BlockSource keyed(container.data(), container.size());
    EXPECT_TRUE(verifyContainer(keyed, kPhrase, Options()).ok()) << size;
  }
}

// The container a writer on `threads` threads makes from one seed, written
// in pieces of `piece` bytes (0: all at once).
Bytes writeInPieces(const Bytes& plain, std::size_t piece, int threads = 1) {
  // The generator is seeded afresh in every call. One already used by an earlier writer would go
  // on from another state and give a different container.
  VRG rg;
  rg.seed(kDraws, sizeof kDraws);
  Bytes container;
  VectorSink sink(container);
  Status status;
  Options options = fast();
  options.threads = threads;
  auto writer = createWriterWithDraws(sink, kPhrase, options, rg, &status);
  // ASSERT macros need a function returning void, so this one uses EXPECT and leaves by hand when
  // there is no writer to go on with.
  EXPECT_TRUE(status.ok()) << status.message();
  if (!writer) return {};
  // An empty plain text makes no write at all, since the loop condition fails at once, and the
  // writer goes straight to finish.
  const std::size_t step = piece == 0 ? std::max<std::size_t>(plain.size(), 1) : piece;
  for (std::size_t at = 0; at < plain.size(); at += step) {
    // The last piece is what remains: 30005 bytes in pieces of 4093 make seven full writes (28651
    // bytes) and one of 1354.
    EXPECT_TRUE(writer->write(plain.data() + at, std::min(step, plain.size() - at)).ok());
  }
  // Read before finish, so the count must already include bytes that do not yet fill a block.
  EXPECT_EQ(writer->plainBytes(), static_cast<std::int64_t>(plain.size()));
  EXPECT_TRUE(writer->finish().ok());
  return container;
}

// The program's encryption of the same file from the same seed, in process.
Bytes programContainer(const Bytes& plain) {
  // Declared before the Vexlor object, so the folder is destroyed after it.
  testing::TempDir dir;
  const std::string input = dir.file("in.bin");
  const std::string out = dir.file("out.vlk");
  testing::writeFile(input, plain);
  auto v = std::make_unique<Vexlor>();
  // Seeded before the steps below, so whatever they draw from this generator follows from the same
  // seed as in writeInPieces.
  v->rg()->seed(kDraws, sizeof kDraws);
  v->settings.quiet = quietOutput;
  v->settings.algorithm = algorithmVc4;
  v->settings.function = Function::encrypt;
  v->settings.threads = 1;
  v->secrets.key = kPhrase;
  // Must equal the count in fast(): another count derives another key, and the two containers
  // would differ.
  v->settings.keyIterations = 100;
  EXPECT_EQ(v->setInfileName(input.c_str()), 0);
  v->names.outfileName = out;
  EXPECT_EQ(v->scanInfile(), 0);
  EXPECT_EQ(v->createCipher(), 0);
  EXPECT_EQ(v->setPhase1Keys(0), 0);
  EXPECT_EQ(v->process(), 0);
  return testing::readFile(out);
}

// The blocks are framed in order on the calling thread, so neither the
// pieces nor the threads sealing them change a byte.
TEST(Streams, AnyPiecesOnAnyThreadsGiveTheProgramsContainerForTheSameDraws) {
  // The last size is 1200177 bytes, 40 full blocks and one of 17, which gives several threads
  // blocks to seal at the same time.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{30004}, std::size_t{30005},
                                 std::size_t{60009}, std::size_t{30004 * 40 + 17}}) {
    const Bytes plain = testing::randomBytes(size, 77);
    // The single-threaded, single-write container is the reference. It is tied to the program's
    // once, and every other combination is then compared with it.
    const Bytes whole = writeInPieces(plain, 0);
    EXPECT_EQ(whole, programContainer(plain)) << size << " bytes";
    for (const int threads : {1, 2, 4}) {
      EXPECT_EQ(writeInPieces(plain, 0, threads), whole) << size << " bytes on " << threads << " threads";
      // Neither 7 nor 4093 divides 30004, so writes straddle the block boundary. A piece of 30011
      // is a block and 7 bytes, so each full write crosses a boundary at a shifting place.
      for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4093}, std::size_t{30011}}) {
        if (piece < 4093 && size > 30005) continue;  // small writes across one block are enough
        EXPECT_EQ(writeInPieces(plain, piece, threads), whole)
            << size << " bytes in pieces of " << piece << " on " << threads << " threads";
      }
    }
  }
}

TEST(Streams, ReadsTheIndependentImplementationsContainers) {
  // A row has nine tab-separated columns. Used here are the label (0), the plain file (1), the
  // container file (2), the pass phrase (3) and the stored name (6).
  for (const std::string& line : testing::dataLines("interop/containers.tsv")) {
    const auto f = testing::split(line, '\t');
    ASSERT_EQ(f.size(), 9u) << line;
    const Bytes plain = testing::readFile(testing::dataPath("interop/" + f[1]));
    const Bytes container = testing::readFile(testing::dataPath("interop/" + f[2]));
    Bytes back;
    const Status s = decryptMemory(container.data(), container.size(), f[3], Options(), &back);
    EXPECT_TRUE(s.ok()) << f[0] << ": " << s.message();
    EXPECT_EQ(back, plain) << f[0];
    BlockSource source(container.data(), container.size());
    Status opened;
    auto reader = Reader::create(source, f[3], Options(), &opened);
    ASSERT_TRUE(reader) << f[0];
    // A dash marks a container without a stored name. Otherwise the reader reports the name from
    // its first dot on, so a name in the table must contain a dot for substr to accept the
    // position.
    const std::string stored = f[6] == "-" ? "" : f[6];
    EXPECT_EQ(reader->storedExtension(), stored.empty() ? "" : stored.substr(stored.find('.')))
        << f[0];
  }
}

// A Reader read in small pieces gives the plain text in order and ends
// with an ok Status and nothing more.
TEST(Streams, ReaderInSmallPiecesEndsCleanly) {
  // Two full blocks and 9993 bytes. The 333-byte buffer divides neither a block nor the whole.
  const Bytes plain = testing::randomBytes(70001, 5);
  Bytes container;
  ASSERT_TRUE(encryptMemory(plain.data(), plain.size(), kPhrase, fast(), &container).ok());
  BlockSource source(container.data(), container.size());
  Status status;
  auto reader = Reader::create(source, kPhrase, Options(), &status);
  ASSERT_TRUE(reader) << status.message();
  Bytes back;
  std::uint8_t piece[333];
  // got starts at 1 just to enter the loop. The end is an ok read that yields 0 bytes, not an
  // error.
  for (std::size_t got = 1; got != 0;) {
    ASSERT_TRUE(reader->read(piece, sizeof piece, &got).ok());
    back.insert(back.end(), piece, piece + got);
  }
  EXPECT_EQ(back, plain);
  // Preset to 1 so that a read past the end must set it to 0 itself to pass.
  std::size_t got = 1;
  EXPECT_TRUE(reader->read(piece, sizeof piece, &got).ok());
  EXPECT_EQ(got, 0u);
}

TEST(Streams, StoredExtensionTravelsWithTheContainer) {
  Options options = fast();
  options.storedExtension = "report.tar.gz";
  const Bytes plain = {1, 2, 3};
  Bytes container;
  ASSERT_TRUE(encryptMemory(plain.data(), plain.size(), kPhrase, options, &container).ok());
  BlockSource source(container.data(), container.size());
  Status status;
  auto reader = Reader::create(source, kPhrase, Options(), &status);
  ASSERT_TRUE(reader) << status.message();
  // The extension starts at the first dot, not the last, so report.tar.gz gives both parts.
  EXPECT_EQ(reader->storedExtension(), ".tar.gz");
}

TEST(Streams, DigestsAreThoseOfTheKnownAnswers) {
  const std::string abc = "abc";
  BlockSource source(abc.data(), abc.size());
  Digests d;
  ASSERT_TRUE(digest(source, Options(), &d).ok());
  EXPECT_EQ(testing::toHex(d.md5, 16), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(testing::toHex(d.sha1, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(d.bytes, 3);
}

// A sink that takes `room` bytes and then refuses.
class FullSink final : public Sink {
 public:
  explicit FullSink(std::size_t room) : room_(room) {}
  Status write(const std::uint8_t*, std::size_t size) override {
    // A refused write leaves room_ as it was, so a smaller write could still succeed later. The
    // sink does not remember its failure; the writer has to.
    if (size > room_) return Status(Code::io, "disk full");
    room_ -= size;
    return Status::Ok();
  }

 private:
  std::size_t room_;
};

TEST(Streams, ASinkThatFailsStopsTheWriterForGood) {
  const Bytes plain = testing::randomBytes(70000, 3);
  for (const std::size_t room : {std::size_t{0}, std::size_t{100}, std::size_t{30000}}) {
    FullSink sink(room);
    Status status;
    auto writer = Writer::create(sink, kPhrase, fast(), &status);
    // Creating a writer may already write to the sink, so a refusal can show there, through
    // status, instead of in write.
    if (!writer) {
      EXPECT_EQ(status.code(), Code::io) << room;
      EXPECT_EQ(status.message(), "disk full");
      continue;
    }
    Status written = writer->write(plain.data(), plain.size());
    // The failure may surface in write or in finish, and either place is accepted.
    if (written.ok()) written = writer->finish();
    EXPECT_EQ(written.code(), Code::io) << room;
    // One byte might fit in the room left, so an io code here must come from the failure the
    // writer remembers.
    EXPECT_EQ(writer->write(plain.data(), 1).code(), Code::io) << "the failure sticks";
    EXPECT_EQ(writer->finish().code(), Code::io);
  }
}

// Progress counts the plain bytes of every block as it is sealed or
// verified, the same whatever the pieces.
class ProgressLog final : public Reporter {
 public:
  void progress(std::int64_t done, std::int64_t total) override {
    steps.push_back(done);
    // The total is reported as -1 in both directions.
    EXPECT_EQ(total, -1);
  }
  std::vector<std::int64_t> steps;
};

TEST(Streams, ProgressIsToldBlockByBlock) {
  const Bytes plain = testing::randomBytes(60009, 12);
  // Running totals, not block sizes: two full blocks, then one block of a single byte.
  const std::vector<std::int64_t> expected = {30004, 60008, 60009};
  ProgressLog sealing;
  Options options = fast();
  options.reporter = &sealing;
  Bytes container;
  ASSERT_TRUE(encryptMemory(plain.data(), plain.size(), kPhrase, options, &container).ok());
  EXPECT_EQ(sealing.steps, expected);
  ProgressLog opening;
  // Options holds a pointer, so each direction gets its own log, which must live until the call
  // returns.
  options.reporter = &opening;
  Bytes back;
  ASSERT_TRUE(decryptMemory(container.data(), container.size(), kPhrase, options, &back).ok());
  EXPECT_EQ(opening.steps, expected);
}

// The caller's Env is the one a writer seeds its generator from and keys
// on: none of its clock, process id or random bytes comes from elsewhere.
class CountingEnv final : public EnvWrapper {
 public:
  CountingEnv() : EnvWrapper(Env::Default()) {}
  std::int64_t nowMicros() override {
    ++clockReadings;
    return EnvWrapper::nowMicros();
  }
  bool readRandom(void* buffer, std::size_t n) override {
    ++randomReads;
    return EnvWrapper::readRandom(buffer, n);
  }
  int clockReadings = 0;
  int randomReads = 0;
};

TEST(Streams, AWriterSeedsAndKeysThroughTheCallersEnv) {
  const Bytes plain = testing::randomBytes(1000, 13);
  CountingEnv env;
  Options options = fast();
  options.env = &env;
  Bytes container;
  ASSERT_TRUE(encryptMemory(plain.data(), plain.size(), kPhrase, options, &container).ok());
  EXPECT_GT(env.randomReads, 0);
  EXPECT_GT(env.clockReadings, 0);
  // The counter runs on through decryption, so the reading so far is kept to tell the reader's
  // calls from the writer's.
  const int readings = env.clockReadings;
  Bytes back;
  ASSERT_TRUE(decryptMemory(container.data(), container.size(), kPhrase, options, &back).ok());
  EXPECT_EQ(back, plain);
  EXPECT_GT(env.clockReadings, readings) << "the reader's key derivation reads the caller's clock";
}

}  // namespace
}  // namespace vexlor
