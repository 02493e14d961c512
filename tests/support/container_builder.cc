/*
 * Writes a whole container into one byte vector from a plan: file header, VRND record, then data
 * blocks, each closed by an MD5 of its stored bytes. The VRND record and the blocks are built in
 * the same order: plain fields, inner SHA-1, enciphering in place, outer MD5 last. One cipher
 * object serves them all, so they must be enciphered in the order they are stored. The two key
 * helpers are also used by container_reader.cc, which reverses these steps.
 */
#include "support/container_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "cli/vexlor.h"
#include "crypto/md5.h"
#include "crypto/sha1.h"
#include "crypto/vc4.h"
#include "keys/key_derivation.h"
#include "platform/env.h"
#include "support/container_layout.h"

namespace vexlor::testing {
namespace {

void append(std::vector<std::uint8_t>& out, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), p, p + n);
}

void appendU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void appendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  appendU16(out, v >> 16);
  appendU16(out, v & 0xFFFF);
}

// Digests everything from `from` to the current end, so it must come last, after any patching or
// enciphering of that record.
void appendMd5(std::vector<std::uint8_t>& out, std::size_t from) {
  VMD5 md5;
  md5.update(out.data() + from, static_cast<int>(out.size() - from));
  append(out, md5.digest(), kDigestLength);
}

}  // namespace

std::vector<std::uint8_t> deriveKeyMaterial(const std::vector<std::uint8_t>& secret,
                                            std::int32_t iterations) {
  std::vector<std::uint8_t> out(32);
  std::int32_t n = iterations;
  // Told to nobody: no "hashed ..." lines in the test's output.
  const int rc = deriveKey(secret.data(), static_cast<int>(secret.size()), out.data(), 32, &n,
                           iterations, 0, nullptr, false, *Env::Default());
  EXPECT_EQ(rc, 0) << "key derivation with " << iterations << " iterations";
  return out;
}

std::vector<std::uint8_t> phase1Secret(const std::string& passPhrase, int version,
                                       const std::vector<std::uint8_t>& salt) {
  std::vector<std::uint8_t> secret(passPhrase.begin(), passPhrase.end());
  if (version >= 0x107) secret.insert(secret.end(), salt.begin(), salt.end());
  return secret;
}

Container buildContainer(const ContainerPlan& plan) {
  Container c;
  std::vector<std::uint8_t>& out = c.bytes;
  std::mt19937 random(plan.seed);
  auto randomByte = [&] { return static_cast<std::uint8_t>(random()); };

  // File header: magic, trunc header, body length, body, MD5 over all of it.
  append(out, "VEXLOR/1", 8);
  append(out, "\x0A\x0D\x0A\x0A", 4);
  // Holds the place of the body length, which is known only after the body is written; it is
  // filled in before the MD5, which covers it.
  appendU32(out, 0);
  appendU16(out, static_cast<std::uint32_t>(plan.version));
  appendU16(out, static_cast<std::uint32_t>(plan.algorithm));
  appendU32(out, static_cast<std::uint32_t>(plan.iterations));
  if (plan.version >= 0x107) {
    appendU16(out, static_cast<std::uint32_t>(plan.salt.size()));
    append(out, plan.salt.data(), plan.salt.size());
  }
  appendU16(out, static_cast<std::uint32_t>(plan.extension.size()));
  append(out, plan.extension.data(), plan.extension.size());
  out.insert(out.end(), plan.bodyPadding, 0);
  // With the default plan the body is 2 + 2 + 4 + 2 + 16 + 2 = 28 bytes, so L is 28 and the VRND
  // record starts at 16 + 28 + 16 = 60.
  c.headerBodyLength = out.size() - kHeaderBodyAt;
  putU32(out, kHeaderLengthAt, static_cast<std::uint32_t>(c.headerBodyLength));
  appendMd5(out, 0);

  // VRND record: 132 bytes of phase-2 key material and their SHA-1, both
  // enciphered with the first 152 bytes of the phase-1 keystream.
  c.vrndOffset = out.size();
  std::vector<std::uint8_t> material(kVrndMaterialLength);
  for (auto& b : material) b = randomByte();
  const std::size_t vrnd = out.size();
  append(out, "VRND", 4);
  appendU32(out, kVrndBodyLength);
  append(out, material.data(), material.size());
  {
    // Taken while the record is still plain: magic, length and material, 8 + 132 = 140 bytes.
    VSHA1 sha1;
    sha1.update(out.data() + vrnd, kVrndInnerHashAt);
    append(out, sha1.digest(), kInnerHashLength);
  }
  VC4 cipher;
  cipher.setKey(deriveKeyMaterial(phase1Secret(plan.passPhrase, plan.version, plan.salt),
                                  plan.iterations)
                    .data());
  cipher.encrypt(out.data() + vrnd + kVrndBodyAt, kVrndBodyLength);
  appendMd5(out, vrnd);

  // The same cipher object, re-keyed: its stream indices carry over.
  cipher.setKey(deriveKeyMaterial(material, 1).data());

  std::vector<std::size_t> lengths = plan.blocks;
  // 60010 plain bytes split into 30004, 30004 and 2; the do loop runs once even for 0 bytes, so an
  // empty text still gets a block.
  if (lengths.empty()) {
    std::size_t left = plan.plain.size();
    do {
      const std::size_t n = left < kWrittenBlockLength ? left : kWrittenBlockLength;
      lengths.push_back(n);
      left -= n;
    } while (left > 0);
  }
  std::size_t sum = 0;
  for (std::size_t n : lengths) sum += n;
  EXPECT_EQ(sum, plan.plain.size()) << "block lengths must cover the plain text";
  // The expectation above does not end the function, so this return keeps the loop from reading
  // past the plain text; the result then has no blocks.
  if (sum != plan.plain.size()) return c;

  std::size_t taken = 0;
  for (std::size_t k = 0; k < lengths.size(); ++k) {
    const std::size_t n = lengths[k];
    const bool eof = plan.eofFlags.empty() ? k + 1 == lengths.size() : plan.eofFlags.at(k);
    const std::size_t at = out.size();
    append(out, "BLOK", 4);
    appendU32(out, static_cast<std::uint32_t>(n));
    append(out, plan.plain.data() + taken, n);
    taken += n;
    out.insert(out.end(), kInnerHashLength, 0);  // filled in below
    const std::size_t gap = blockGap(n);
    for (std::size_t g = 0; g < gap + kEofFieldLength; ++g) out.push_back(randomByte());
    // Only bit 7 of the random byte is forced; the other seven stay as drawn from the seed.
    std::uint8_t& flag = out[at + blockEofFieldAt(n)];
    flag = static_cast<std::uint8_t>(eof ? flag | 0x80 : flag & 0x7F);
    {
      // Everything up to the end of the EOF field but the hash itself.
      VSHA1 sha1;
      // For n = 5 the gap is 7: this call hashes bytes 0 to 12 and the next one bytes 33 to 47,
      // skipping the hash at 13 to 32.
      sha1.update(out.data() + at, static_cast<int>(blockInnerHashAt(n)));
      sha1.update(out.data() + at + blockGapAt(n), static_cast<int>(gap + kEofFieldLength));
      std::memcpy(out.data() + at + blockInnerHashAt(n), sha1.digest(), kInnerHashLength);
    }
    // For n = 5 this covers 5 + 20 + 7 + 8 = 40 bytes; magic and length stay readable.
    cipher.encrypt(out.data() + at + kBlockDataAt, static_cast<int>(blockEncipheredLength(n)));
    appendMd5(out, at);
    c.blocks.push_back({at, n, gap, blockSize(n)});
  }
  return c;
}

}  // namespace vexlor::testing
