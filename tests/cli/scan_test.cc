// Telling plain files from containers, and refusing headers that cannot be
// read: every message of the input scan, produced by a crafted or damaged
// file through the binary, and the headers it must accept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/container_builder.h"
#include "support/container_layout.h"
#include "support/outer_digests.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::buildContainer;
using testing::ContainerPlan;
using testing::readFile;
using testing::RunOptions;
using testing::inDir;
using testing::kAlgorithmAt;
using testing::kExtensionLengthAt;
using testing::kHeaderLengthAt;
using testing::kIterationsAt;
using testing::kSaltLengthAt;
using testing::kVersionAt;
using testing::RunResult;
using testing::runVexlor;
using testing::TempDir;

const char* const kPhrase = "pass phrase";  // the builder's default
const char* const kFailed = "CRYPTION FAILED";

using Bytes = std::vector<std::uint8_t>;

// The bytes are random, not readable text, despite the name, so CR, LF and zero values can turn up
// anywhere in the plain data.
Bytes plainText(std::size_t n) { return testing::randomBytes(n, 77); }

// The phrase is left at the plan's default, which kPhrase repeats, so runs given -k kPhrase can
// open the result. Each call builds a container of its own, and a test can damage one without
// touching the next.
Bytes validContainer(const Bytes& plain = plainText(100)) {
  ContainerPlan plan;
  plan.plain = plain;
  return buildContainer(plan).bytes;
}

// Taking a std::string rather than a char pointer keeps zero bytes inside the text, provided the
// string itself was built with an explicit length.
Bytes textOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// `a` is a copy that gets extended and returned, so the table below can use the same magic and
// trunc bytes in several rows.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Meant for shortening: an `n` above the current size would append zero bytes instead of cutting.
// Callers pass offsets that lie inside a valid container.
Bytes cut(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

// The width has to match the field. Header length and key iterations are 32 bits wide; version,
// algorithm, salt length and extension length are 16. A wrong width would spill into the
// neighbouring field or leave half of the old value.
enum Width { kU16, kU32 };

// A header field of `b` changed, with the header digest made to fit again
// or not.
Bytes patched(Bytes b, std::size_t offset, Width width, std::uint32_t value, bool repair) {
  if (width == kU32) {
    testing::putU32(b, offset, value);
  } else {
    testing::putU16(b, offset, value);
  }
  // The repair must follow the write, because the digest has to cover the changed bytes. Leaving
  // it out tests the digest check itself; doing it lets the scan get past that check to the one
  // that judges the field. A repair that returns false fails the calling test instead of quietly
  // testing the wrong refusal.
  if (repair) {
    EXPECT_TRUE(testing::repairHeaderDigest(b));
  }
  return b;
}

// Starts from a fresh container, so one row carries one changed field and patches never add up.
Bytes patched16(std::size_t offset, std::uint32_t value, bool repair) {
  return patched(validContainer(), offset, kU16, value, repair);
}

Bytes patched32(std::size_t offset, std::uint32_t value, bool repair) {
  return patched(validContainer(), offset, kU32, value, repair);
}

// Line-ending conversions of a text-mode transfer.
Bytes lfToCrlf(const Bytes& in) {
  // A CR goes before every LF, even one that already follows a CR. The trunc header 0A 0D 0A 0A
  // becomes 0D 0A 0D 0D 0A 0D 0A, while the magic before it holds no line ending and stays
  // recognizable.
  Bytes out;
  for (std::uint8_t b : in) {
    if (b == '\n') out.push_back('\r');
    out.push_back(b);
  }
  return out;
}

Bytes crlfToLf(const Bytes& in) {
  Bytes out;
  for (std::size_t k = 0; k < in.size(); ++k) {
    // A CR is dropped when an LF follows directly; a lone CR, or one in the last position, is
    // kept. The trunc header 0A 0D 0A 0A shrinks to 0A 0A 0A, which also shifts all the bytes
    // behind it.
    if (in[k] == '\r' && k + 1 < in.size() && in[k + 1] == '\n') continue;
    out.push_back(in[k]);
  }
  return out;
}

TEST(Scan, UnreadableHeadersAreRefusedBeforeAnyKeyIsAsked) {
  const Bytes magic = textOf("VEXLOR/1");
  const Bytes trunc = {0x0A, 0x0D, 0x0A, 0x0A};
  // The retired format is known by "PAD" at offsets 4 to 6. Overwriting those bytes turns the
  // magic VEXLOR/1 into VEXLPAD1, with an otherwise current container behind it.
  Bytes retired = validContainer();
  retired[4] = 'P', retired[5] = 'A', retired[6] = 'D';
  Bytes saltFlipped = validContainer();
  // A single bit is flipped and the digest left as it was. No length or version changes, so the
  // digest comparison is the check that has to catch it.
  saltFlipped[testing::kSaltAt + 4] ^= 0x01;

  const std::string garbage =
      "sorry, but this file is garbage.\nsomeone sent it via ftp using ASCII mode,\n"
      "or may have edited it in an ASCII editor.\nretransmit the file in BINARY mode.\n";
  const std::string corrupted = "file header corrupted, cannot decrypt.\n";
  const std::string older = "this file was encrypted with an older version of vexlor.\n";
  const std::string future = "this file was encrypted with a future version of vexlor.\n";
  const std::string tooLarge = "error: extension header too large\n";
  const std::string incomplete = "error: incomplete extension header\n";
  struct Case {
    std::string what;
    Bytes bytes;
    std::string out;  // the whole output of the run
  };
  // The rows pin the order of the checks as well as the messages. A bad header length is reported
  // as such although the digest no longer fits, so the length is judged first. An algorithm of 3
  // gives "corrupted" with a stale digest and its own message with a repaired one, so the digest
  // comes before the algorithm. Lengths 0x80000000 and 0xFFFFFFFF are negative as signed 32-bit
  // numbers and would pass a signed upper limit. Versions 0x104 and 0x108 lie just outside the
  // accepted 0x105 to 0x107.
  const std::vector<Case> cases = {
      {"retired format", concat(textOf("abcdPADx"), plainText(50)),
       "Vexlor does no longer support files created by earlier tools.\nuse Vexlor V 1.3 for that purpose.\n"},
      {"retired mark behind a damaged magic", retired,
       "Vexlor does no longer support files created by earlier tools.\nuse Vexlor V 1.3 for that purpose.\n"},
      {"LF turned into CR LF", lfToCrlf(validContainer()), garbage},
      {"CR LF turned into LF", crlfToLf(validContainer()), garbage},
      {"magic alone", magic, "error: no trunc header\n"},
      {"trunc header cut", concat(magic, {0x0A, 0x0D}), "error: no trunc header\n"},
      {"no header length", concat(magic, trunc), "error: no extension header\n"},
      {"header length cut", concat(concat(magic, trunc), {0, 0, 0}), "error: no extension header\n"},
      {"header length 30005", patched32(kHeaderLengthAt, 30005, false), tooLarge},
      {"header length 0x80000000", patched32(kHeaderLengthAt, 0x80000000u, false), tooLarge},
      {"header length FFFFFFFF", patched32(kHeaderLengthAt, 0xFFFFFFFFu, false), tooLarge},
      {"cut inside the header body", cut(validContainer(), 40), incomplete},
      {"cut inside the header digest", cut(validContainer(), testing::kVrndAt - 1), incomplete},
      {"salt byte changed", saltFlipped, corrupted},
      {"key iterations changed", patched32(kIterationsAt, 101, false), corrupted},
      {"algorithm changed", patched16(kAlgorithmAt, 3, false), corrupted},
      {"version 0x104", patched16(kVersionAt, 0x104, true), older},
      {"version 0", patched16(kVersionAt, 0, true), older},
      // The version is judged before the digest.
      {"version 0x104, digest failing", patched16(kVersionAt, 0x104, false), older},
      {"version 0x108", patched16(kVersionAt, 0x108, true), future},
      {"version 0x108, digest failing", patched16(kVersionAt, 0x108, false), future},
      {"version FFFF, digest failing", patched16(kVersionAt, 0xFFFF, false), future},
      {"algorithm 3", patched16(kAlgorithmAt, 3, true),
       "this file was encrypted with an encryption algorithm (3)\nnot supported by this version of vexlor.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testing::writeFile(dir.file("in.vlk"), c.bytes);
    // Decryption, the inner and the outer test, and a run that leaves the
    // direction to the scan all stop at the same place.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-d", "-k", kPhrase, "in.vlk", "out.bin"},
             {"-T", "-k", kPhrase, "in.vlk"},
             {"-t", "in.vlk"},
             {"-k", kPhrase, "in.vlk", "out.bin"}}) {
      const RunResult r = runVexlor(args, inDir(dir));
      EXPECT_EQ(r.exitCode, 1) << args[0];
      // The whole output is compared, not searched, so a prompt, a progress line or a second
      // message would fail the row too.
      EXPECT_EQ(r.out, c.out) << args[0];
      EXPECT_FALSE(testing::fileExists(dir.file("out.bin")));
    }
  }
}

TEST(Scan, HeaderFieldsThatRunPastTheHeaderAreRefused) {
  // The digest vouches for the bytes, not for the lengths written in them.
  auto withPadding = [](std::size_t padding) {
    ContainerPlan plan;
    plan.plain = plainText(10);
    // Padding lengthens the header body beyond what its fields need, which lets a row raise a
    // length field and still stay inside the body.
    plan.bodyPadding = padding;
    return buildContainer(plan).bytes;
  };
  struct Case {
    std::string what;
    Bytes bytes;
  };
  // Without padding the body is 28 bytes: 8 of fixed fields, 2 of salt length, 16 of salt and 2 of
  // extension length. A salt of 19 bytes would end at 10 + 19 = 29, one past the body, and an
  // extension of 1 byte also ends at 29. Header lengths 6 and 8 stop within the fixed fields and
  // right before the salt length. All rows have a repaired digest, so it cannot be what refuses
  // them.
  const std::vector<Case> cases = {
      // The body has room for 201 salt bytes, the engine's salt field not.
      {"salt of 201 bytes", patched(withPadding(200), kSaltLengthAt, kU16, 201, true)},
      {"salt of 0xFFFF bytes", patched(withPadding(0), kSaltLengthAt, kU16, 0xFFFF, true)},
      {"salt past the body", patched(withPadding(0), kSaltLengthAt, kU16, 19, true)},
      {"extension past the body", patched(withPadding(0), kExtensionLengthAt, kU16, 1, true)},
      {"extension far past the body", patched(withPadding(0), kExtensionLengthAt, kU16, 0xFFFF, true)},
      {"body too short for the fixed fields", patched(withPadding(0), kHeaderLengthAt, kU32, 6, true)},
      {"body without salt length", patched(withPadding(0), kHeaderLengthAt, kU32, 8, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testing::writeFile(dir.file("in.vlk"), c.bytes);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-d", "-k", kPhrase, "in.vlk", "out.bin"}, {"-t", "in.vlk"}}) {
      const RunResult r = runVexlor(args, inDir(dir));
      EXPECT_EQ(r.exitCode, 1) << args[0] << ": " << r.out;
      EXPECT_NE(r.out.find("corrupted"), std::string::npos) << args[0] << ": " << r.out;
      EXPECT_NE(r.out.find("cannot decrypt"), std::string::npos) << args[0] << ": " << r.out;
      // Key derivation reports itself with a "hashed ... iterations" line, so its absence shows
      // that the refusal came first.
      EXPECT_EQ(r.out.find("hashed"), std::string::npos) << "no key may be derived";
      EXPECT_FALSE(testing::fileExists(dir.file("out.bin")));
    }
  }
}

TEST(Scan, UnusualButValidHeadersAreAccepted) {
  const Bytes plain = plainText(3000);
  struct Case {
    std::string what;
    int version;
    std::size_t saltLength;
    std::size_t bodyPadding;
    std::string extension;
  };
  // These are the accepted sides of limits tested above: a body of 28 + (30004 - 28) = 30004 bytes
  // passes where 30005 is too large, and a salt of 200 bytes passes where 201 is refused. The rows
  // for 0x105 and 0x106 use a salt length of 0, as those versions have no salt fields.
  const std::vector<Case> cases = {
      {"header body of exactly 30004 bytes", 0x107, 16, 30004 - 28, ""},
      {"salt of 200 bytes", 0x107, 200, 0, ""},
      {"no salt", 0x107, 0, 0, ""},
      {"version 0x105", 0x105, 0, 0, ""},
      {"version 0x106", 0x106, 0, 0, ""},
      {"version 0x106 with padding", 0x106, 0, 100, ".txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContainerPlan plan;
    plan.version = c.version;
    plan.salt = testing::randomBytes(c.saltLength, 3);
    plan.bodyPadding = c.bodyPadding;
    plan.extension = c.extension;
    plan.plain = plain;
    TempDir dir;
    testing::writeFile(dir.file("in.vlk"), buildContainer(plan).bytes);
    const RunResult d = runVexlor({"-d", "-k", kPhrase, "in.vlk", "out.bin"}, inDir(dir));
    EXPECT_EQ(d.exitCode, 0) << d.out;
    EXPECT_TRUE(readFile(dir.file("out.bin")) == plain);
    // The container is also tested with -t, which gets no phrase, so the outer digests must hold
    // for unusual headers as well.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-t", "in.vlk"}, {"-T", "-k", kPhrase, "in.vlk"}}) {
      const RunResult t = runVexlor(args, inDir(dir));
      EXPECT_EQ(t.exitCode, 0) << args[0] << ": " << t.out;
    }
  }
}

TEST(Scan, OlderVersionsDeriveTheKeyFromThePhraseAlone) {
  // Built without salt fields; a reader that salted the phrase anyway (with
  // the 16 zero bytes the engine starts with) would get the wrong key.
  for (const int version : {0x105, 0x106}) {
    for (const std::string extension : {"", ".txt"}) {
      SCOPED_TRACE(std::to_string(version) + " '" + extension + "'");
      ContainerPlan plan;
      plan.version = version;
      plan.extension = extension;
      plan.passPhrase = "older phrase";
      // 40000 bytes exceed the 30004 that one block holds, so the derived key has to work beyond
      // the first block.
      plan.plain = plainText(40000);
      TempDir dir;
      testing::writeFile(dir.file("old.vlk"), buildContainer(plan).bytes);
      // Neither a direction nor a target is given: the scan must recognize the older container by
      // itself, and the name comes from old.vlk without its suffix plus the stored extension.
      const RunResult r = runVexlor({"-k", "older phrase", "old.vlk"}, inDir(dir));
      EXPECT_EQ(r.exitCode, 0) << r.out;
      EXPECT_TRUE(readFile(dir.file("old" + extension)) == plan.plain);
    }
  }
}

TEST(Scan, StoredExtensionGivesTheDefaultTargetName) {
  struct Case {
    std::string stored;
    std::string target;
  };
  // In "tar.gz" the first dot is at index 3, so ".gz" is used; in ".tar.gz" it is at index 0 and
  // everything is kept. The explicit length 7 in the last row counts 4 + 1 + 2 characters; without
  // it the string would end at the zero byte and be a plain ".txt".
  const std::vector<Case> cases = {
      {"", "in"},
      {".tar.gz", "in.tar.gz"},
      {"nodot", "in"},  // ignored without a dot
      {"tar.gz", "in.gz"},  // taken from its first dot
      {std::string(".txt\0zz", 7), "in"},  // a zero byte is a control character: ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.stored + "'");
    ContainerPlan plan;
    plan.extension = c.stored;
    plan.plain = plainText(20);
    TempDir dir;
    testing::writeFile(dir.file("in.vlk"), buildContainer(plan).bytes);
    const RunResult r = runVexlor({"-d", "-k", kPhrase, "in.vlk"}, inDir(dir));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // Asserted before the file is read, so a wrong target name is reported with the run's output
    // instead of as a content mismatch.
    ASSERT_TRUE(testing::fileExists(dir.file(c.target))) << r.out;
    EXPECT_TRUE(readFile(dir.file(c.target)) == plan.plain);
  }
}

TEST(Scan, PlainInputsAreNotDecrypted) {
  TempDir dir;
  testing::writeFile(dir.file("plain.txt"), textOf("just some text, long enough to be scanned\n"));
  testing::writeFile(dir.file("short.txt"), textOf("abc"));
  // Seven bytes, one short of the 8-byte magic: a matching beginning is not enough to count as a
  // container.
  testing::writeFile(dir.file("magic7"), textOf("VEXLOR/"));
  const std::string refused = "error: you want to decrypt, but the input file is not encrypted.\n";
  for (const std::string name : {"plain.txt", "short.txt", "magic7"}) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-d", "-k", kPhrase, name, "out.bin"}, {"-T", "-k", kPhrase, name}, {"-t", name}}) {
      SCOPED_TRACE(::testing::PrintToString(args));
      const RunResult r = runVexlor(args, inDir(dir));
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, refused);
      EXPECT_FALSE(testing::fileExists(dir.file("out.bin")));
    }
  }
}

// An empty file is plain: it encrypts to a container of one empty block,
// and a decryption or test of it is refused like that of any plain file.
TEST(Scan, EmptyInputIsPlain) {
  // The second row leaves out -e, so it is the scan that has to choose encryption for an empty
  // file.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* said;
  } cases[] = {
      {{"-e", "-k", kPhrase, "empty", "out.vlk"}, 0, "encrypted 0 bytes"},
      {{"-k", kPhrase, "empty", "out.vlk"}, 0, "encrypted 0 bytes"},
      {{"-d", "-k", kPhrase, "empty", "out.bin"}, 1, "you want to decrypt, but the input file is not encrypted"},
      {{"-t", "empty"}, 1, "you want to decrypt, but the input file is not encrypted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir dir;
    testing::writeFile(dir.file("empty"), {});
    const RunResult r = runVexlor(c.args, inDir(dir));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    EXPECT_FALSE(testing::fileExists(dir.file("out.bin")));
    // Applies to the rows that encrypt: their container must decrypt to an empty file, which shows
    // that a block without data survives the trip.
    if (c.exitCode == 0) {
      const RunResult back = runVexlor({"-d", "-k", kPhrase, "out.vlk", "back"}, inDir(dir));
      EXPECT_EQ(back.exitCode, 0) << back.out;
      EXPECT_TRUE(readFile(dir.file("back")).empty());
    }
  }
}

TEST(Scan, InputsShorterThanTheMagicAreEncrypted) {
  // Too short to be a container, even when they begin like one.
  for (std::size_t n = 1; n <= 7; ++n) {
    SCOPED_TRACE(n);
    TempDir dir;
    // With n = 3 the file holds "VEX", with n = 7 all of "VEXLOR/". No direction is given, so the
    // scan must pick encryption for these and then decryption for the tiny.vlk made from them.
    const Bytes data = textOf(std::string("VEXLOR/").substr(0, n));
    testing::writeFile(dir.file("tiny"), data);
    const RunResult e = runVexlor({"-k", kPhrase, "tiny"}, inDir(dir));
    EXPECT_EQ(e.exitCode, 0) << e.out;
    EXPECT_NE(e.out.find("encrypted " + std::to_string(n) + " bytes"), std::string::npos) << e.out;
    const RunResult d = runVexlor({"-k", kPhrase, "tiny.vlk", "back"}, inDir(dir));
    EXPECT_EQ(d.exitCode, 0) << d.out;
    EXPECT_TRUE(readFile(dir.file("back")) == data);
  }
}

TEST(Scan, ChosenEncryptionTakesAContainerAsPlain) {
  TempDir dir;
  const Bytes container = validContainer();
  testing::writeFile(dir.file("c.vlk"), container);
  // -e overrules what the scan finds; without it a container as input would be decrypted. A phrase
  // other than the inner container's keeps the two layers apart, and the default name gets a
  // second .vlk appended.
  const RunResult e = runVexlor({"-e", "-k", "outer phrase", "c.vlk"}, inDir(dir));
  ASSERT_EQ(e.exitCode, 0) << e.out;
  ASSERT_TRUE(testing::fileExists(dir.file("c.vlk.vlk")));
  // Peeling the outer layer gives the inner container back, byte for byte.
  const RunResult d = runVexlor({"-k", "outer phrase", "c.vlk.vlk", "inner.vlk"}, inDir(dir));
  EXPECT_EQ(d.exitCode, 0) << d.out;
  // Decryption takes off one layer and stops, although its result is itself a container.
  EXPECT_TRUE(readFile(dir.file("inner.vlk")) == container);
  EXPECT_EQ(d.out.find(kFailed), std::string::npos);
}

}  // namespace
}  // namespace vexlor
