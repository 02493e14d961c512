// Telling plain files from containers, and reading a container's header.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/console.h"
#include "crypto/md5.h"
#include "engine/vexlor.h"

namespace vexlor {
namespace {

// Header body fields, as offsets into inBuf (the body starts at offset 4).
constexpr int kBodyStart = 4;
// Two bytes each for version and algorithm, four for the key iterations.
constexpr int kFixedFieldsLength = 8;  // version, algorithm, key iterations

}  // namespace

// Settles the direction of the run and, for a container, loads its header fields. Returns 0 to go
// on and 1 after a printed message. After a container's header is accepted, the input stays open
// just behind the header digest; a file found to be plain is closed again.
int Vexlor::scanInfile() {
  log("scanning \"%s\"", infile.fullname.c_str());
  if (memIn == nullptr) {
    if (infile.fullname.empty()) {
      std::puts("no input filename given.");
      return 1;
    }
    struct stat st;
    if (stat(infile.fullname.c_str(), &st) != 0) return errorOpenFile(infile.fullname.c_str(), "input");
    if (S_ISDIR(st.st_mode)) {
      std::printf("error: input file %s is a directory\n", infile.fullname.c_str());
      return 1;
    }
    infileSize = st.st_size;
    if (infileSize <= 0) {
      std::printf("input file %s seems to have no data\n", infile.fullname.c_str());
      return 1;
    }
  }
  // A chosen encryption or digest takes any input as plain.
  if (functionGiven && encrypt) return 0;

  if (memIn == nullptr) {
    infileHandle.reset(std::fopen(infile.fullname.c_str(), "rb"));
    if (!infileHandle) return errorOpenFile(infile.fullname.c_str(), "input");
  }

  std::uint8_t first[8] = {};
  // Input shorter than the eight marker bytes cannot be a container, so it counts as plain.
  if (freadmem(first, 1, 8) < 8) {
    infileHandle.reset();
    return forceEncrypt(1);
  }
  // Fed in stream order with all that precedes the stored digest: the eight marker bytes, the four
  // of the second marker, then the length field and the body.
  VMD5 headerDigest;
  headerDigest.update(first, 8);
  if (std::memcmp(first, abHeaderNew, 8) != 0) {
    // The older marker sits at offset 4, so it is looked for only once the current one has failed
    // to match.
    if (std::memcmp(first + 4, abHeaderOld, 3) == 0) {
      std::puts("Vexlor does no longer support files created by earlier tools.\n"
                "use Vexlor V 1.3 for that purpose.");
      return 1;
    }
    infileHandle.reset();
    return forceEncrypt(1);
  }
  log("[detected PAD3 format]\n");
  encrypt = 0;

  std::memset(inBuf, 0, sizeof inBuf);
  if (readBuffer(4, 0) < 4) {
    std::puts("error: no trunc header");
    return 1;
  }
  if (std::memcmp(inBuf, abHeaderTrunc, 4) != 0) {
    std::puts("sorry, but this file is garbage.\n"
              "someone sent it via ftp using ASCII mode,\n"
              "or may have edited it in an ASCII editor.\n"
              "retransmit the file in BINARY mode.");
    return 1;
  }
  headerDigest.update(inBuf, 4);

  if (readBuffer(4, 0) < 4) {
    std::puts("error: no extension header");
    return 1;
  }
  int pos = 0;
  const std::uint32_t bodyLength = longFromFlat(inBuf, pos);
  headerLength = static_cast<int>(bodyLength);
  // Compared as unsigned: a length of 0xFFFFFFFF would be -1 as an int and pass under the limit.
  if (bodyLength > static_cast<std::uint32_t>(kMaxHeaderLength)) {
    std::puts("error: extension header too large");
    return 1;
  }
  const int L = static_cast<int>(bodyLength);
  // The body goes behind its length field, which stays at offset 0. With L = 20 the body fills
  // offsets 4 to 23 and the digest starts at 24, which is L + 4.
  if (readBuffer(L + kDigestFieldLength, 4) < L + kDigestFieldLength) {
    std::puts("error: incomplete extension header");
    return 1;
  }
  headerDigest.update(inBuf, L + 4);

  pos = kBodyStart;
  headerVersion = static_cast<int>(shortFromFlat(inBuf, pos));
  // The version is judged before the digest, so a file of another version gets its own message
  // even when its digest does not match.
  if (headerVersion < kVersionOldest) {
    std::puts("this file was encrypted with an older version of vexlor.");
    return 1;
  }
  if (headerVersion > kVersionWritten) {
    std::puts("this file was encrypted with a future version of vexlor.");
    return 1;
  }
  if (std::memcmp(headerDigest.digest(), inBuf + L + 4, kDigestFieldLength) != 0) {
    std::puts("file header corrupted, cannot decrypt.");
    return 1;
  }
  log("header hash checked");

  // The digest vouches only for the bytes, not for the lengths inside them:
  // every field must lie within the L bytes of the body.
  const int bodyEnd = kBodyStart + L;
  auto fieldsFit = [&](int end) {
    if (end <= bodyEnd) return true;
    std::puts("file header corrupted: its fields run past the header, cannot decrypt.");
    return false;
  };
  if (!fieldsFit(kBodyStart + kFixedFieldsLength)) return 1;
  headerAlgorithm = static_cast<int>(shortFromFlat(inBuf, pos));
  log("version: %x", headerVersion);
  headerKeyIterations = static_cast<std::int32_t>(longFromFlat(inBuf, pos));
  log("key iterations: %d", headerKeyIterations);
  algorithm = headerAlgorithm;

  if (headerVersion >= kVersionWithSalt) {
    // Each variable field is checked twice, first for its two length bytes and then for its
    // content. With L = 20, bodyEnd is 24: the fixed fields end at 12, the salt length at 14, a
    // salt of 8 at 22 and the extension length at 24, which leaves room only for an empty
    // extension.
    if (!fieldsFit(pos + 2)) return 1;
    const int length = static_cast<int>(shortFromFlat(inBuf, pos));
    // Fitting in the body is not enough, since the copy below goes into an array of kMaxSaltLength
    // bytes.
    if (length > kMaxSaltLength) {
      std::printf("file header corrupted: salt of %d bytes, at most %d allowed, cannot decrypt.\n",
                  length, kMaxSaltLength);
      return 1;
    }
    if (!fieldsFit(pos + length)) return 1;
    saltLen = length;
    std::memcpy(salt, inBuf + pos, static_cast<std::size_t>(saltLen));
    pos += saltLen;
    if (verbose) hexDump("passphrase salt", salt, saltLen);
  }

  if (!fieldsFit(pos + 2)) return 1;
  const int extLength = static_cast<int>(shortFromFlat(inBuf, pos));
  if (extLength != 0) {
    if (!fieldsFit(pos + extLength)) return 1;
    const auto* text = reinterpret_cast<const char*>(inBuf + pos);
    // The text ends at its first zero byte or after extLength bytes, so it needs no terminator.
    const std::string stored(text, strnlen(text, static_cast<std::size_t>(extLength)));
    const std::size_t dot = stored.find('.');
    if (stored.find('/') != std::string::npos) {
      // A name part never holds a slash; this one would lead the target
      // name into another directory.
      if (memIn == nullptr && !quiet) {
        std::puts("warning: stored extension ignored, it contains a path separator.");
      }
    } else if (dot != std::string::npos) {
      // Kept from the first dot on: "a.tar.gz" gives ".tar.gz". Text without a dot leaves
      // originalExt as it was.
      originalExt = stored.substr(dot);
      log("scanned original extension \"%s\"", originalExt.c_str());
    }
  }

  if (algorithm != algorithmVc4) {
    std::printf("this file was encrypted with an encryption algorithm (%d)\n"
                "not supported by this version of vexlor.\n",
                algorithm);
    return 1;
  }
  return forceEncrypt(0);
}

int Vexlor::forceEncrypt(int detected) {
  // A direction the user chose must agree with the detected one; otherwise the detected one is
  // taken. When scanInfile() calls this, only a decryption or test of plain input can disagree: a
  // chosen encryption has returned early, and a container has already set encrypt to 0.
  if (functionGiven && detected != encrypt) {
    std::puts("error: you want to decrypt, but the input file is not encrypted.");
    return 1;
  }
  encrypt = detected;
  return 0;
}

}  // namespace vexlor
