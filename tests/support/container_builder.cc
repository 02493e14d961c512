#include "support/container_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "crypto/md5.h"
#include "crypto/sha1.h"
#include "crypto/vc4.h"
#include "engine/vexlor.h"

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

void appendMd5(std::vector<std::uint8_t>& out, std::size_t from) {
  VMD5 md5;
  md5.update(out.data() + from, static_cast<int>(out.size() - from));
  append(out, md5.digest(), 16);
}

std::uint32_t getU32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// Recomputes the MD5 over bytes [from, digestAt) into [digestAt, digestAt + 16).
void rewriteMd5(std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t digestAt) {
  if (digestAt + 16 > bytes.size() || digestAt < from) {
    ADD_FAILURE() << "digest at " << digestAt << " lies outside the " << bytes.size() << " bytes";
    return;
  }
  VMD5 md5;
  md5.update(bytes.data() + from, static_cast<int>(digestAt - from));
  std::memcpy(bytes.data() + digestAt, md5.digest(), 16);
}

}  // namespace

std::vector<std::uint8_t> deriveKeyMaterial(const std::vector<std::uint8_t>& secret,
                                            std::int32_t iterations) {
  auto engine = std::make_unique<Vexlor>();
  engine->settings.quiet = quietOutput;  // no "hashed ..." lines in the test's output
  std::vector<std::uint8_t> out(32);
  std::int32_t n = iterations;
  const int rc = engine->keyFromSecret(secret.data(), static_cast<int>(secret.size()), out.data(),
                                       32, &n, iterations, 0);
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
  c.headerBodyLength = out.size() - 16;
  putU32(out, 12, static_cast<std::uint32_t>(c.headerBodyLength));
  appendMd5(out, 0);

  // VRND record: 132 bytes of phase-2 key material and their SHA-1, both
  // enciphered with the first 152 bytes of the phase-1 keystream.
  c.vrndOffset = out.size();
  std::vector<std::uint8_t> material(132);
  for (auto& b : material) b = randomByte();
  const std::size_t vrnd = out.size();
  append(out, "VRND", 4);
  appendU32(out, 152);
  append(out, material.data(), material.size());
  {
    VSHA1 sha1;
    sha1.update(out.data() + vrnd, 140);
    append(out, sha1.digest(), 20);
  }
  VC4 cipher;
  cipher.setKey(deriveKeyMaterial(phase1Secret(plan.passPhrase, plan.version, plan.salt),
                                  plan.iterations)
                    .data());
  cipher.encrypt(out.data() + vrnd + 8, 152);
  appendMd5(out, vrnd);

  // The same cipher object, re-keyed: its stream indices carry over.
  cipher.setKey(deriveKeyMaterial(material, 1).data());

  std::vector<std::size_t> lengths = plan.blocks;
  if (lengths.empty()) {
    std::size_t left = plan.plain.size();
    do {
      const std::size_t n = left < 30004 ? left : 30004;
      lengths.push_back(n);
      left -= n;
    } while (left > 0);
  }
  std::size_t sum = 0;
  for (std::size_t n : lengths) sum += n;
  EXPECT_EQ(sum, plan.plain.size()) << "block lengths must cover the plain text";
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
    out.insert(out.end(), 20, 0);  // inner hash, filled in below
    const std::size_t gap = (8 - (n + 20) % 8) % 8;
    for (std::size_t g = 0; g < gap; ++g) out.push_back(randomByte());
    for (int f = 0; f < 8; ++f) out.push_back(randomByte());
    std::uint8_t& flag = out[at + 28 + n + gap];
    flag = static_cast<std::uint8_t>(eof ? flag | 0x80 : flag & 0x7F);
    {
      // Everything up to the end of the EOF field but the hash itself.
      VSHA1 sha1;
      sha1.update(out.data() + at, static_cast<int>(8 + n));
      sha1.update(out.data() + at + 28 + n, static_cast<int>(gap + 8));
      std::memcpy(out.data() + at + 8 + n, sha1.digest(), 20);
    }
    cipher.encrypt(out.data() + at + 8, static_cast<int>(n + 20 + gap + 8));
    appendMd5(out, at);
    c.blocks.push_back({at, n, gap, n + gap + 52});
  }
  return c;
}

void putU16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  bytes.at(offset) = static_cast<std::uint8_t>(value >> 8);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value);
}

void putU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  putU16(bytes, offset, value >> 16);
  putU16(bytes, offset + 2, value & 0xFFFF);
}

void repairHeaderDigest(std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 16) {
    ADD_FAILURE() << "no header length field";
    return;
  }
  rewriteMd5(bytes, 0, 16 + static_cast<std::size_t>(getU32(bytes, 12)));
}

void repairVrndDigest(std::vector<std::uint8_t>& bytes, std::size_t offset) {
  rewriteMd5(bytes, offset, offset + 160);
}

void repairBlockDigest(std::vector<std::uint8_t>& bytes, std::size_t offset) {
  if (offset + 8 > bytes.size()) {
    ADD_FAILURE() << "no block header at " << offset;
    return;
  }
  const std::size_t n = getU32(bytes, offset + 4);
  const std::size_t e = (n + 20 + 7) / 8 * 8 + 8;
  rewriteMd5(bytes, offset, offset + 8 + e);
}

}  // namespace vexlor::testing
