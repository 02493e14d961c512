// The format's codecs over bytes in memory, in the manner of a log format's
// reader tests: write a header, a VRND record or a block header (with the
// tests' own container builder, which shares no code with the codecs), damage
// bytes, parse, and assert the fault the codec names.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "format/block_codec.h"
#include "format/file_header_codec.h"
#include "format/layout.h"
#include "format/vrnd_codec.h"
#include "support/container_builder.h"
#include "support/container_layout.h"
#include "support/outer_digests.h"

namespace vexlor {
namespace {

using testing::buildContainer;
using testing::Container;
using testing::ContainerPlan;
using testing::putU16;
using testing::putU32;
using Bytes = std::vector<std::uint8_t>;

// The defaults suit most cases: one key iteration, a four-letter extension counting its dot, and a
// single run of 100 equal bytes. The salt is left at the plan's own default, which the
// sound-header test reads back from a fresh ContainerPlan.
Container smallContainer(const std::string& extension = ".txt") {
  ContainerPlan plan;
  plan.iterations = 1;
  plan.extension = extension;
  plan.plain = Bytes(100, 0x41);
  return buildContainer(plan);
}

// The header alone, from the magic to the end of its digest.
Bytes headerOf(const Container& c) { return Bytes(c.bytes.begin(), c.bytes.begin() + c.vrndOffset); }

// A changed body would otherwise end as digestMismatch before its fields are bounded, so the salt
// and extension cases refit the digest first. The version cases do without, since the version is
// judged ahead of the digest. The assertion leaves only this function: on failure the caller goes
// on with the old digest.
void refitDigest(Bytes& header) { ASSERT_TRUE(testing::repairHeaderDigest(header)); }

// A have of -1 stands for the whole vector. A smaller one simulates a short read: the bytes beyond
// it are still in memory, but the parser is told they have not arrived.
HeaderFault parse(const Bytes& header, HeaderFields& fields, int have = -1) {
  return parseFileHeader(header.data(), have < 0 ? static_cast<int>(header.size()) : have, fields);
}

TEST(FileHeaderCodec, ASoundHeaderGivesItsFields) {
  const Container c = smallContainer(".tar.gz");
  const Bytes header = headerOf(c);
  HeaderFields f;
  ASSERT_EQ(parse(header, f), HeaderFault::none);
  // bodyLength counts the body alone. The magic, the probe, the length field and the digest are
  // the frame around it.
  EXPECT_EQ(f.bodyLength, static_cast<int>(c.headerBodyLength));
  EXPECT_EQ(f.version, 0x107);
  EXPECT_EQ(f.algorithm, 2);
  EXPECT_EQ(f.keyIterations, 1);
  ASSERT_TRUE(f.saltRead);
  EXPECT_EQ(Bytes(f.salt, f.salt + f.saltLength), ContainerPlan().salt);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.ext), static_cast<std::size_t>(f.extLength)),
            ".tar.gz");
  // A reader learns the header's size in two steps. With only the magic in hand it is asked for
  // the bytes up to the probe's end; once the length field is there too, the answer is the full
  // header with its digest.
  EXPECT_EQ(fileHeaderWanted(header.data(), kMagicLength), kProbeOffset + kProbeLength);
  EXPECT_EQ(fileHeaderWanted(header.data(), kHeaderBodyOffset), static_cast<int>(header.size()));
}

struct HeaderDamage {
  const char* name;
  std::function<void(Bytes&)> damage;
  int cutTo;  // bytes kept; -1: all
  HeaderFault fault;
};

// Only the stated length changes; no bytes are added and the digest is left alone. That is enough
// for bodyTooLong, which is judged from the number before the body is looked at.
void setBodyLength(Bytes& h, std::uint32_t length) { putU32(h, testing::kHeaderLengthAt, length); }

// A header whose fields are consistent with their own digest but not with
// the body they lie in: only the bounds checks find these.
const HeaderDamage kHeaderDamage[] = {
    {"cut inside the probe", nullptr, 10, HeaderFault::noProbe},
    {"probe through a text-mode transfer", [](Bytes& h) { h[9] = 0x0A; }, -1, HeaderFault::probeDamaged},
    {"cut inside the body length", nullptr, 14, HeaderFault::noBodyLength},
    {"body length over the bound", [](Bytes& h) { setBodyLength(h, kMaxHeaderLength + 1); }, -1,
     HeaderFault::bodyTooLong},
    {"cut inside the digest", [](Bytes& h) { h.pop_back(); }, -1, HeaderFault::bodyIncomplete},
    {"an older version", [](Bytes& h) { putU16(h, testing::kVersionAt, kVersionOldest - 1); }, -1,
     HeaderFault::versionOlder},
    {"a future version", [](Bytes& h) { putU16(h, testing::kVersionAt, kVersionWritten + 1); }, -1,
     HeaderFault::versionNewer},
    {"one salt byte", [](Bytes& h) { h[testing::kSaltAt] ^= 1; }, -1, HeaderFault::digestMismatch},
    {"salt length over the bound",
     [](Bytes& h) { putU16(h, testing::kSaltLengthAt, kMaxSaltLength + 1); refitDigest(h); }, -1,
     HeaderFault::saltTooLong},
    {"salt past the body",
     [](Bytes& h) {
       // The salt length sits behind 8 fixed bytes and takes 2 itself, so 10 bytes of the body are
       // gone before the salt starts. The digest is refitted so that the parser gets as far as
       // measuring the salt.
       putU16(h, testing::kSaltLengthAt, static_cast<std::uint32_t>(h.size() - 32 - 10 + 1));
       refitDigest(h);
     },
     -1, HeaderFault::saltPastEnd},
    {"extension past the body",
     [](Bytes& h) { putU16(h, testing::kSaltAt + 16, 5); refitDigest(h); }, -1, HeaderFault::extPastEnd},
};

TEST(FileHeaderCodec, EachDamageGivesItsFault) {
  for (const HeaderDamage& d : kHeaderDamage) {
    // Each case starts from a new header, so no damage carries over to the next one.
    Bytes header = headerOf(smallContainer());
    // A case without a damage function is a pure cut: its bytes are sound and cutTo alone makes
    // the fault.
    if (d.damage) d.damage(header);
    HeaderFields f;
    EXPECT_EQ(parse(header, f, d.cutTo), d.fault) << d.name;
    // A reader that has found the fault asks for no more bytes: a body
    // length over the bound is never read as a length.
    if (d.fault == HeaderFault::probeDamaged || d.fault == HeaderFault::bodyTooLong) {
      EXPECT_EQ(fileHeaderWanted(header.data(), kHeaderBodyOffset), kHeaderBodyOffset) << d.name;
    }
  }
}

// Bodies shorter than their fields, each with a digest that fits: the
// fields must be refused where they would be read past the body.
TEST(FileHeaderCodec, FieldsMustLieWithinTheBody) {
  // At 0x107 the fixed fields fill 8 bytes and a 2-byte salt length follows. A body of 7 ends
  // inside the fixed part, 8 or 9 inside the salt length, and 10 leaves nothing for the 16 salt
  // bytes announced. A 0x106 body has no salt: its extension length stands at offset 8, so 8 bytes
  // are too few and 10 with an empty extension are sound.
  const struct {
    int version;
    int bodyLength;
    HeaderFault fault;
  } cases[] = {
      {0x107, 0, HeaderFault::fixedPastEnd},      {0x107, 7, HeaderFault::fixedPastEnd},
      {0x107, 8, HeaderFault::saltLengthPastEnd}, {0x107, 9, HeaderFault::saltLengthPastEnd},
      {0x107, 10, HeaderFault::saltPastEnd},      {0x106, 8, HeaderFault::extLengthPastEnd},
      {0x106, 10, HeaderFault::none},
  };
  for (const auto& c : cases) {
    // The frame length covers what lies on both sides of the body, so the digest has its room even
    // when the body is empty.
    Bytes header(kHeaderFrameLength + c.bodyLength, 0);
    std::copy(abHeaderNew, abHeaderNew + kMagicLength, header.begin());
    std::copy(abHeaderTrunc, abHeaderTrunc + kProbeLength, header.begin() + kProbeOffset);
    setBodyLength(header, static_cast<std::uint32_t>(c.bodyLength));
    // The version is written only when the body can hold it; in an empty body it would land on the
    // digest's bytes.
    if (c.bodyLength >= 2) putU16(header, testing::kVersionAt, static_cast<std::uint32_t>(c.version));
    if (c.bodyLength >= 10) putU16(header, testing::kSaltLengthAt, 16);  // salt, or 0x106's extension
    // Both versions keep a 2-byte length at this place, so the 16 just written is replaced by 0
    // for 0x106. Left at 16, it would announce an extension that a 10-byte body cannot hold.
    if (c.version == 0x106 && c.bodyLength >= 10) putU16(header, testing::kSaltLengthAt, 0);
    refitDigest(header);
    HeaderFields f;
    // The body parser is called directly and told the version, so that even a body too short to
    // contain one can be judged by that version's field order.
    const HeaderFault fault = parseHeaderBody(header.data() + kHeaderBodyOffset, c.bodyLength,
                                              c.version, f);
    EXPECT_EQ(fault, c.fault) << "version " << std::hex << c.version << std::dec << ", body of "
                              << c.bodyLength;
  }
}

TEST(FileHeaderCodec, StoredExtensionsThatWouldMisleadTheNameAreRefused) {
  // The extension is taken from the first dot on, so "name.tar.gz" gives ".tar.gz" and a name
  // without a dot gives none. A path separator or a control character, 0x7f among them, refuses
  // the whole text instead of being cut out. The case with a NUL inside states its length of 4,
  // because the literal would otherwise end at the NUL.
  const struct {
    std::string stored;
    StoredExtension verdict;
    std::string taken;
  } cases[] = {
      {".txt", StoredExtension::taken, ".txt"},
      {"name.tar.gz", StoredExtension::taken, ".tar.gz"},
      {"nodot", StoredExtension::none, ""},
      {"../.ssh", StoredExtension::pathSeparator, ""},
      {std::string(".t\0x", 4), StoredExtension::controlCharacter, ""},
      {".\x1b[2J", StoredExtension::controlCharacter, ""},
      {".\x7f", StoredExtension::controlCharacter, ""},
  };
  for (const auto& c : cases) {
    // Empty at the start, and expected to be still empty after every verdict but taken.
    std::string ext;
    const auto* text = reinterpret_cast<const std::uint8_t*>(c.stored.data());
    EXPECT_EQ(judgeStoredExtension(text, static_cast<int>(c.stored.size()), ext), c.verdict) << c.stored;
    EXPECT_EQ(ext, c.taken) << c.stored;
  }
}

Bytes vrndOf(const Container& c) {
  return Bytes(c.bytes.begin() + c.vrndOffset, c.bytes.begin() + c.vrndOffset + kVrndStoredLength);
}

TEST(VrndCodec, EachDamageGivesItsFault) {
  const Container c = smallContainer();
  // The undamaged record must pass both checks first, so that the faults below can be put down to
  // the damage.
  EXPECT_EQ(checkVrndHead(vrndOf(c).data(), kRecordHeadLength), VrndFault::none);
  EXPECT_EQ(checkVrndStored(vrndOf(c).data(), kVrndStoredLength), VrndFault::none);
  // A head one byte short is reported as noMagic although its magic is whole: the head check does
  // not tell a short head from a foreign one. The key material is damaged by a single bit, which
  // the outer digest over the stored bytes must show.
  const struct {
    const char* name;
    std::function<void(Bytes&)> damage;
    int have;
    bool head;  // judged by the head check, else by the stored one
    VrndFault fault;
  } cases[] = {
      {"cut inside the head", nullptr, kRecordHeadLength - 1, true, VrndFault::noMagic},
      {"magic", [](Bytes& r) { r[0] = 'v'; }, kRecordHeadLength, true, VrndFault::noMagic},
      {"length", [](Bytes& r) { r[7] = kVrndRecordLength - 1; }, kRecordHeadLength, true,
       VrndFault::badLength},
      {"cut inside the digest", nullptr, kVrndStoredLength - 1, false, VrndFault::incomplete},
      {"key material", [](Bytes& r) { r[kVrndMaterialOffset + 5] ^= 0x10; }, kVrndStoredLength, false,
       VrndFault::outerMismatch},
  };
  for (const auto& k : cases) {
    Bytes record = vrndOf(c);
    if (k.damage) k.damage(record);
    // The record keeps its full size in memory, and only the count passed in tells the check that
    // bytes are lacking.
    const VrndFault got = k.head ? checkVrndHead(record.data(), k.have)
                                 : checkVrndStored(record.data(), k.have);
    EXPECT_EQ(got, k.fault) << k.name;
  }
}

// In the clear, the inner hash covers the head and the key material.
TEST(VrndCodec, TheInnerHashCoversHeadAndMaterial) {
  std::uint8_t material[kPhase2MaterialLength];
  for (int i = 0; i < kPhase2MaterialLength; ++i) material[i] = static_cast<std::uint8_t>(i * 7);
  // The places are the edges of what is covered: the first byte of the magic, the last of the
  // length, the first and last of the key material, and the first byte of the inner hash itself.
  for (int at : {0, kRecordLengthOffset + 3, kVrndMaterialOffset, kVrndInnerHashOffset - 1,
                 kVrndInnerHashOffset}) {
    // The record is framed anew for each place, so exactly one bit differs from a sound record.
    // The outer hash is stored after framing because it is taken over the framed bytes.
    std::uint8_t record[kVrndStoredLength] = {};
    frameVrndRecord(record, material);
    storeVrndOuterHash(record);
    ASSERT_EQ(checkVrndInner(record), VrndFault::none);
    ASSERT_EQ(checkVrndStored(record, kVrndStoredLength), VrndFault::none);
    record[at] ^= 0x01;
    // Damage to the magic or the length also comes out as innerMismatch here, not as a head fault.
    EXPECT_EQ(checkVrndInner(record), VrndFault::innerMismatch) << "byte " << at;
  }
}

TEST(BlockCodec, EachHeaderDamageGivesItsFault) {
  // Lengths are big-endian: 0x7534 is 30004, and 0x7548 is 30024, the longest accepted, so 0x7549
  // is refused. 0x80000000 turns negative as a signed 32-bit number and would slip under a check
  // of the upper bound alone. The -1 in the faulty rows is a filler and is not compared.
  const struct {
    const char* name;
    Bytes head;
    int got;
    BlockHeaderFault fault;
    std::int32_t n;
  } cases[] = {
      {"sound", {'B', 'L', 'O', 'K', 0, 0, 0x75, 0x34}, 8, headerSound, 30004},
      {"empty block", {'B', 'L', 'O', 'K', 0, 0, 0, 0}, 8, headerSound, 0},
      {"longest accepted", {'B', 'L', 'O', 'K', 0, 0, 0x75, 0x48}, 8, headerSound, kMaxBlockDataLength},
      {"cut short", {'B', 'L', 'O', 'K', 0, 0, 0}, 7, headerShort, -1},
      {"magic", {'B', 'L', 'O', 'k', 0, 0, 0, 1}, 8, headerWrongMagic, -1},
      {"one over the bound", {'B', 'L', 'O', 'K', 0, 0, 0x75, 0x49}, 8, headerBadLength, -1},
      {"negative as signed", {'B', 'L', 'O', 'K', 0x80, 0, 0, 0}, 8, headerBadLength, -1},
  };
  for (const auto& c : cases) {
    // Starting from -1 shows that the parser really wrote the length, above all for the empty
    // block, whose length is 0.
    std::int32_t n = -1;
    EXPECT_EQ(parseBlockHeader(c.head.data(), c.got, &n), c.fault) << c.name;
    if (c.fault == headerSound) {
      EXPECT_EQ(n, c.n) << c.name;
    }
  }
}

// The layout's arithmetic against the blocks the independent builder lays
// out, for every filler length.
TEST(Layout, BlockSizesAgreeWithTheBuilder) {
  ContainerPlan plan;
  plan.iterations = 1;
  plan.plain = Bytes(30004 + 8 * 9, 0x5a);
  // The lengths 0 to 7 go through every remainder by eight. Their sum of 28 and the closing 44
  // make the 72 bytes that the plain text has beyond the first block's 30004; the two must stay in
  // step when a length is changed.
  plan.blocks = {30004, 0, 1, 2, 3, 4, 5, 6, 7, 44};
  const Container c = buildContainer(plan);
  ASSERT_EQ(c.blocks.size(), plan.blocks.size());
  for (const testing::BlockPlace& b : c.blocks) {
    const int n = static_cast<int>(b.n);
    EXPECT_EQ(fillerLength(n), static_cast<int>(b.gap)) << "n = " << n;
    // The stored size is reached in two steps, from data length to enciphered length to the
    // block's whole place in the file, so an error in either shows up against the builder's size.
    EXPECT_EQ(storedBlockLength(encipheredLength(n)), static_cast<int>(b.size)) << "n = " << n;
    std::int32_t stated = -1;
    EXPECT_EQ(parseBlockHeader(c.bytes.data() + b.offset, kRecordHeadLength, &stated), headerSound);
    EXPECT_EQ(stated, n);
  }
  // The VRND record follows the header directly, with no gap between them.
  EXPECT_EQ(c.vrndOffset, static_cast<std::size_t>(kHeaderFrameLength) + c.headerBodyLength);
}

}  // namespace
}  // namespace vexlor
