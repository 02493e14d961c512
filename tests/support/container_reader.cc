#include "support/container_reader.h"

#include <cstring>

#include "crypto/md5.h"
#include "crypto/sha1.h"
#include "crypto/vc4.h"
#include "support/container_builder.h"

namespace vexlor::testing {
namespace {

class Cursor {
 public:
  explicit Cursor(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::size_t left() const { return bytes_.size() - pos_; }
  std::size_t pos() const { return pos_; }
  const std::uint8_t* at(std::size_t offset) const { return bytes_.data() + offset; }
  std::uint32_t u16() {
    const std::uint32_t v = static_cast<std::uint32_t>(bytes_[pos_]) << 8 | bytes_[pos_ + 1];
    pos_ += 2;
    return v;
  }
  std::uint32_t u32() {
    const std::uint32_t high = u16();
    return high << 16 | u16();
  }
  void skip(std::size_t n) { pos_ += n; }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t pos_ = 0;
};

bool md5Matches(const std::uint8_t* data, std::size_t n, const std::uint8_t* stored) {
  VMD5 md5;
  md5.update(data, static_cast<int>(n));
  return std::memcmp(md5.digest(), stored, 16) == 0;
}

}  // namespace

ReadContainer readContainer(const std::vector<std::uint8_t>& bytes, const std::string& passPhrase) {
  ReadContainer r;
  Cursor in(bytes);
  auto fail = [&](const std::string& what) {
    r.error = what + " (at offset " + std::to_string(in.pos()) + ")";
    return r;
  };

  // File header.
  if (in.left() < 16) return fail("short file header");
  if (std::memcmp(in.at(0), "VEXLOR/1", 8) != 0) return fail("no magic");
  if (std::memcmp(in.at(8), "\x0A\x0D\x0A\x0A", 4) != 0) return fail("trunc header altered");
  in.skip(12);
  r.headerBodyLength = in.u32();
  const std::size_t L = r.headerBodyLength;
  if (L > 30004) return fail("header body above 30004 bytes");
  if (in.left() < L + 16) return fail("short header body");
  if (!md5Matches(in.at(0), 16 + L, in.at(16 + L))) return fail("header digest");
  const std::size_t bodyEnd = 16 + L;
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
  if (in.pos() != bodyEnd) return fail("unused bytes in the header body");
  in.skip(16);

  // VRND record, deciphered by a new cipher under the phase-1 key.
  const std::size_t vrnd = in.pos();
  if (in.left() < 176) return fail("short VRND record");
  if (std::memcmp(in.at(vrnd), "VRND", 4) != 0) return fail("no VRND magic");
  in.skip(4);
  if (in.u32() != 152) return fail("VRND record length");
  if (!md5Matches(in.at(vrnd), 160, in.at(vrnd + 160))) return fail("VRND outer hash");
  std::vector<std::uint8_t> record(in.at(vrnd), in.at(vrnd + 160));
  r.phase1Key = deriveKeyMaterial(phase1Secret(passPhrase, r.version, r.salt),
                                  static_cast<std::int32_t>(r.iterations));
  VC4 cipher;
  cipher.setKey(r.phase1Key.data());
  cipher.decrypt(record.data() + 8, 152);
  {
    VSHA1 sha1;
    sha1.update(record.data(), 140);
    if (std::memcmp(sha1.digest(), record.data() + 140, 20) != 0) return fail("VRND inner hash");
  }
  in.skip(168);

  // Phase 2 keys the same object, so its stream indices carry over from the
  // 152 bytes above; the blocks then share one continuous keystream.
  r.phase2Key = deriveKeyMaterial(std::vector<std::uint8_t>(record.begin() + 8, record.begin() + 140), 1);
  cipher.setKey(r.phase2Key.data());

  bool eofSeen = false;
  while (in.left() > 0) {
    if (eofSeen) return fail("bytes after the block with the EOF flag");
    const std::size_t at = in.pos();
    if (in.left() < 8) return fail("short block header");
    if (std::memcmp(in.at(at), "BLOK", 4) != 0) return fail("no block magic");
    in.skip(4);
    const std::size_t n = in.u32();
    if (n > 30004) return fail("data length above 30004");
    const std::size_t gap = (8 - (n + 20) % 8) % 8;
    const std::size_t enciphered = n + 20 + gap + 8;  // from block offset 8
    if (in.left() < enciphered + 16) return fail("short block");
    if (!md5Matches(in.at(at), 8 + enciphered, in.at(at + 8 + enciphered))) return fail("block outer hash");
    std::vector<std::uint8_t> block(in.at(at), in.at(at + 8 + enciphered));
    cipher.decrypt(block.data() + 8, static_cast<int>(enciphered));
    {
      // Block header and data, then filler and EOF field: all but the 20
      // bytes of the hash itself.
      VSHA1 sha1;
      sha1.update(block.data(), static_cast<int>(8 + n));
      sha1.update(block.data() + 28 + n, static_cast<int>(gap + 8));
      if (std::memcmp(sha1.digest(), block.data() + 8 + n, 20) != 0) return fail("block inner hash");
    }
    eofSeen = (block[28 + n + gap] & 0x80) != 0;
    r.blocks.push_back({at, n, gap, eofSeen});
    r.plain.insert(r.plain.end(), block.begin() + 8, block.begin() + 8 + static_cast<std::ptrdiff_t>(n));
    in.skip(enciphered + 16);
  }
  if (r.blocks.empty()) return fail("no data block");
  if (!eofSeen) return fail("no EOF flag on the last block");
  return r;
}

}  // namespace vexlor::testing
