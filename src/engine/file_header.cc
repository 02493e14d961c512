#include "engine/file_header.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/run_log.h"
#include "platform/console.h"
#include "platform/printable.h"

namespace vexlor {
namespace {

// Header body fields, as offsets into inBuf (the body starts at offset 4).
constexpr int kBodyStart = 4;
constexpr int kFixedFieldsLength = 8;  // version, algorithm, key iterations

// The line-ending probe and the body length; the body and its digest then
// lie at inBuf + 4.  Returns the body length, or -1 after the message.
int readProbeAndBody(Records& records, VMD5& digest) {
  std::memset(records.inBuf, 0, sizeof records.inBuf);
  if (records.readBuffer(4, 0) < 4) {
    std::puts("error: no trunc header");
    return -1;
  }
  if (std::memcmp(records.inBuf, abHeaderTrunc, 4) != 0) {
    std::puts("sorry, but this file is garbage.\n"
              "someone sent it via ftp using ASCII mode,\n"
              "or may have edited it in an ASCII editor.\n"
              "retransmit the file in BINARY mode.");
    return -1;
  }
  digest.update(records.inBuf, 4);

  if (records.readBuffer(4, 0) < 4) {
    std::puts("error: no extension header");
    return -1;
  }
  const std::uint32_t bodyLength = static_cast<std::uint32_t>(records.getLong(0));
  if (bodyLength > static_cast<std::uint32_t>(kMaxHeaderLength)) {
    std::puts("error: extension header too large");
    return -1;
  }
  const int L = static_cast<int>(bodyLength);
  if (records.readBuffer(L + kDigestFieldLength, 4) < L + kDigestFieldLength) {
    std::puts("error: incomplete extension header");
    return -1;
  }
  digest.update(records.inBuf, L + 4);
  return L;
}

// The version first: a header of another version may be laid out otherwise,
// so its digest says nothing until the version is known.
bool versionAndDigestHold(const Records& records, VMD5& digest, ContainerHeader& header, int L) {
  int pos = kBodyStart;
  header.headerVersion = static_cast<int>(shortFromFlat(records.inBuf, pos));
  if (header.headerVersion < kVersionOldest) {
    std::puts("this file was encrypted with an older version of vexlor.");
    return false;
  }
  if (header.headerVersion > kVersionWritten) {
    std::puts("this file was encrypted with a future version of vexlor.");
    return false;
  }
  if (std::memcmp(digest.digest(), records.inBuf + L + 4, kDigestFieldLength) != 0) {
    std::puts("file header corrupted, cannot decrypt.");
    return false;
  }
  return true;
}

// The digest vouches only for the bytes, not for the lengths inside them:
// every field must lie within the L bytes of the body.
int parseBody(const Records& records, ContainerHeader& header, std::string& originalExt,
              const Settings& settings, bool warn, int L) {
  const std::uint8_t* body = records.inBuf;
  const int bodyEnd = kBodyStart + L;
  auto fieldsFit = [&](int end) {
    if (end <= bodyEnd) return true;
    std::puts("file header corrupted: its fields run past the header, cannot decrypt.");
    return false;
  };
  int pos = kBodyStart + 2;  // behind the version
  if (!fieldsFit(kBodyStart + kFixedFieldsLength)) return 1;
  header.headerAlgorithm = static_cast<int>(shortFromFlat(body, pos));
  logLine(settings, "version: %x", header.headerVersion);
  header.headerKeyIterations = static_cast<std::int32_t>(longFromFlat(body, pos));
  logLine(settings, "key iterations: %d", header.headerKeyIterations);

  if (header.headerVersion >= kVersionWithSalt) {
    if (!fieldsFit(pos + 2)) return 1;
    const int length = static_cast<int>(shortFromFlat(body, pos));
    if (length > kMaxSaltLength) {
      std::printf("file header corrupted: salt of %d bytes, at most %d allowed, cannot decrypt.\n",
                  length, kMaxSaltLength);
      return 1;
    }
    if (!fieldsFit(pos + length)) return 1;
    header.saltLen = length;
    std::memcpy(header.salt, body + pos, static_cast<std::size_t>(length));
    pos += length;
    hexDump(settings, "passphrase salt", header.salt, header.saltLen);
  }

  if (!fieldsFit(pos + 2)) return 1;
  const int extLength = static_cast<int>(shortFromFlat(body, pos));
  if (extLength != 0) {
    if (!fieldsFit(pos + extLength)) return 1;
    takeStoredExtension(reinterpret_cast<const char*>(body + pos), extLength, originalExt,
                        settings, warn);
  }
  return 0;
}

}  // namespace

void takeStoredExtension(const char* text, int length, std::string& originalExt,
                         const Settings& settings, bool warn) {
  // All `length` bytes: a zero byte among them is a control character like
  // the others, not the end of the text, which would cut the name unseen.
  const std::string stored(text, static_cast<std::size_t>(length));
  const std::size_t dot = stored.find('.');
  const bool control = std::any_of(stored.begin(), stored.end(), [](char c) {
    return isControlByte(static_cast<unsigned char>(c));
  });
  if (stored.find('/') != std::string::npos) {
    if (warn) std::puts("warning: stored extension ignored, it contains a path separator.");
  } else if (control) {
    if (warn) std::puts("warning: stored extension ignored, it contains a control character.");
  } else if (dot != std::string::npos) {
    originalExt = stored.substr(dot);
    logLine(settings, "scanned original extension \"%s\"", originalExt.c_str());
  }
}

void putFileHeader(Records& records, const ContainerHeader& header, int algorithm,
                   std::int32_t keyIterations, const std::string& storedExt) {
  const int extLength = static_cast<int>(storedExt.size());
  records.outLen = 0;
  records.putBytes(abHeaderNew, 8);
  records.putBytes(abHeaderTrunc, 4);
  const int lengthPos = records.outLen;
  records.putLong(0);
  records.putShort(kVersionWritten);
  records.putShort(static_cast<std::uint32_t>(algorithm));
  records.putLong(static_cast<std::uint32_t>(keyIterations));
  records.putShort(static_cast<std::uint32_t>(header.saltLen));
  records.putBytes(header.salt, header.saltLen);
  records.putShort(static_cast<std::uint32_t>(extLength));
  records.putBytes(storedExt.data(), extLength);
  records.putLong(static_cast<std::uint32_t>(records.outLen - lengthPos - 4), lengthPos);
  VMD5 digest;
  digest.update(records.outBuf, records.outLen);
  records.putBytes(digest.digest(), kDigestFieldLength);
}

int readFileHeader(Records& records, VMD5& digest, ContainerHeader& header,
                   std::string& originalExt, const Settings& settings, bool warn) {
  const int L = readProbeAndBody(records, digest);
  if (L < 0) return 1;
  header.headerLength = L;
  if (!versionAndDigestHold(records, digest, header, L)) return 1;
  logLine(settings, "header hash checked");
  return parseBody(records, header, originalExt, settings, warn, L);
}

}  // namespace vexlor
