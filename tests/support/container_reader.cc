/*
 * Checks a container from front to back and collects its fields, plain text and key material,
 * stopping at the first fault. A cursor walks the bytes; stored lengths are bounded before they
 * are used, and each outer MD5 is checked on the stored bytes before anything it covers is
 * deciphered. The pass phrase and salt give the key for the VRND record, whose contents give the
 * key for the blocks. One cipher object runs through all of it, so no record can be skipped or
 * read out of order.
 */
#include "support/container_reader.h"

#include <cstring>

#include "crypto/md5.h"
#include "crypto/sha1.h"
#include "crypto/vc4.h"
#include "support/container_builder.h"
#include "support/container_layout.h"

namespace vexlor::testing {
namespace {

// Reads big-endian fields in sequence without checking bounds: callers compare left() first, since
// moving past the end would make its unsigned difference wrap. at() takes an offset from the start
// of the container, not from the current position, and moves nothing.
class Cursor {
 public:
  explicit Cursor(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::size_t left() const { return bytes_.size() - pos_; }
  std::size_t pos() const { return pos_; }
  const std::uint8_t* at(std::size_t offset) const { return bytes_.data() + offset; }
  std::uint32_t u16() {
    pos_ += 2;
    return readU16(bytes_.data() + pos_ - 2);
  }
  std::uint32_t u32() {
    pos_ += 4;
    return readU32(bytes_.data() + pos_ - 4);
  }
  void skip(std::size_t n) { pos_ += n; }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t pos_ = 0;
};

bool md5Matches(const std::uint8_t* data, std::size_t n, const std::uint8_t* stored) {
  VMD5 md5;
  md5.update(data, static_cast<int>(n));
  return std::memcmp(md5.digest(), stored, kDigestLength) == 0;
}

}  // namespace

ReadContainer readContainer(const std::vector<std::uint8_t>& bytes, const std::string& passPhrase) {
  ReadContainer r;
  Cursor in(bytes);
  // Returns a copy of what was gathered so far. The offset told is where the cursor stands, which
  // can be behind the field at fault.
  auto fail = [&](const std::string& what) {
    r.error = what + " (at offset " + std::to_string(in.pos()) + ")";
    return r;
  };

  // File header.
  if (in.left() < kHeaderBodyAt) return fail("short file header");
  if (std::memcmp(in.at(kMagicAt), "VEXLOR/1", 8) != 0) return fail("no magic");
  if (std::memcmp(in.at(kTruncHeaderAt), "\x0A\x0D\x0A\x0A", 4) != 0) return fail("trunc header altered");
  in.skip(kHeaderLengthAt);
  r.headerBodyLength = in.u32();
  const std::size_t L = r.headerBodyLength;
  if (L > kMaxHeaderBodyLength) return fail("header body above 30004 bytes");
  if (in.left() < L + kDigestLength) return fail("short header body");
  const std::size_t bodyEnd = headerDigestAt(L);
  if (!md5Matches(in.at(0), bodyEnd, in.at(bodyEnd))) return fail("header digest");
  // Keeps reads inside the body, so a stored length cannot reach into the digest or the VRND
  // record.
  auto fits = [&](std::size_t n) { return in.pos() + n <= bodyEnd; };
  if (!fits(8)) return fail("header body too short for its fixed fields");
  r.version = static_cast<int>(in.u16());
  r.algorithm = static_cast<int>(in.u16());
  r.iterations = in.u32();
  if (r.version < 0x105 || r.version > 0x107) return fail("unknown version");
  if (r.algorithm != 2) return fail("unknown algorithm");
  if (r.version >= 0x107) {
    if (!fits(2)) return fail("no salt length");
    const std::size_t s = in.u16();
    if (s > 200 || !fits(s)) return fail("salt runs past the header body");
    r.salt.assign(in.at(in.pos()), in.at(in.pos() + s));
    in.skip(s);
  }
  if (!fits(2)) return fail("no extension length");
  const std::size_t e = in.u16();
  if (!fits(e)) return fail("extension runs past the header body");
  r.extension.assign(reinterpret_cast<const char*>(in.at(in.pos())), e);
  in.skip(e);
  // A container built with bodyPadding above 0 ends here.
  if (in.pos() != bodyEnd) return fail("unused bytes in the header body");
  in.skip(kDigestLength);

  // VRND record, deciphered by a new cipher under the phase-1 key.
  const std::size_t vrnd = in.pos();
  if (in.left() < kVrndSize) return fail("short VRND record");
  if (std::memcmp(in.at(vrnd), "VRND", 4) != 0) return fail("no VRND magic");
  in.skip(kVrndLengthAt);
  if (in.u32() != kVrndBodyLength) return fail("VRND record length");
  if (!md5Matches(in.at(vrnd), kVrndDigestAt, in.at(vrnd + kVrndDigestAt))) return fail("VRND outer hash");
  // Deciphering works in place, so it gets a copy; the input stays as stored.
  std::vector<std::uint8_t> record(in.at(vrnd), in.at(vrnd + kVrndDigestAt));
  r.phase1Key = deriveKeyMaterial(phase1Secret(passPhrase, r.version, r.salt),
                                  static_cast<std::int32_t>(r.iterations));
  VC4 cipher;
  cipher.setKey(r.phase1Key.data());
  cipher.decrypt(record.data() + kVrndBodyAt, kVrndBodyLength);
  {
    VSHA1 sha1;
    sha1.update(record.data(), kVrndInnerHashAt);
    // A wrong pass phrase shows up here: the outer MD5 needs no key and still matches, but the
    // deciphered bytes do not.
    if (std::memcmp(sha1.digest(), record.data() + kVrndInnerHashAt, kInnerHashLength) != 0) {
      return fail("VRND inner hash");
    }
  }
  // The cursor is already 8 bytes into the record, so 176 - 8 = 168 remain.
  in.skip(kVrndSize - kVrndBodyAt);

  // Phase 2 keys the same object, so its stream indices carry over from the
  // 152 bytes above; the blocks then share one continuous keystream.
  r.phase2Key = deriveKeyMaterial(
      std::vector<std::uint8_t>(record.begin() + kVrndBodyAt, record.begin() + kVrndInnerHashAt), 1);
  cipher.setKey(r.phase2Key.data());

  bool eofSeen = false;
  while (in.left() > 0) {
    // Tested at the top of the loop, so it catches a further block as well as stray bytes after
    // the last one.
    if (eofSeen) return fail("bytes after the block with the EOF flag");
    const std::size_t at = in.pos();
    if (in.left() < kBlockDataAt) return fail("short block header");
    if (std::memcmp(in.at(at), "BLOK", 4) != 0) return fail("no block magic");
    in.skip(kBlockLengthAt);
    const std::size_t n = in.u32();
    if (n > kWrittenBlockLength) return fail("data length above 30004");
    const std::size_t gap = blockGap(n);
    // The 8 header bytes are consumed by now: for n = 5 the block is 64 bytes and 56 must be left.
    if (in.left() < blockSize(n) - kBlockDataAt) return fail("short block");
    if (!md5Matches(in.at(at), blockDigestAt(n), in.at(at + blockDigestAt(n)))) return fail("block outer hash");
    std::vector<std::uint8_t> block(in.at(at), in.at(at + blockDigestAt(n)));
    cipher.decrypt(block.data() + kBlockDataAt, static_cast<int>(blockEncipheredLength(n)));
    {
      // Block header and data, then filler and EOF field: all but the 20
      // bytes of the hash itself.
      VSHA1 sha1;
      sha1.update(block.data(), static_cast<int>(blockInnerHashAt(n)));
      sha1.update(block.data() + blockGapAt(n), static_cast<int>(gap + kEofFieldLength));
      if (std::memcmp(sha1.digest(), block.data() + blockInnerHashAt(n), kInnerHashLength) != 0) {
        return fail("block inner hash");
      }
    }
    // Read only after the inner hash has matched, as the flag is enciphered with the data.
    eofSeen = (block[blockEofFieldAt(n)] & 0x80) != 0;
    r.blocks.push_back({at, n, gap, eofSeen,
                        std::vector<std::uint8_t>(block.begin() + static_cast<std::ptrdiff_t>(blockGapAt(n)),
                                                  block.begin() + static_cast<std::ptrdiff_t>(blockEofFieldAt(n) +
                                                                                              kEofFieldLength))});
    r.plain.insert(r.plain.end(), block.begin() + kBlockDataAt,
                   block.begin() + static_cast<std::ptrdiff_t>(blockInnerHashAt(n)));
    in.skip(blockSize(n) - kBlockDataAt);
  }
  // An empty plain text still needs one block with n = 0, so a container that ends after the VRND
  // record fails.
  if (r.blocks.empty()) return fail("no data block");
  if (!eofSeen) return fail("no EOF flag on the last block");
  return r;
}

}  // namespace vexlor::testing
