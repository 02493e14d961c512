// The one-shot calls over the Writer and the Reader, and the digests.
#include <cstring>
#include <memory>
#include <vector>

#include "crypto/md5.h"
#include "crypto/secure_zero.h"
#include "crypto/sha1.h"
#include "lib/memory_io.h"
#include "stream/writer.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {

// Encrypts and decrypts whole blocks of memory and computes digests, passing data through in one
// forward run. encryptMemory prepares the vector and leaves the work to encryptInto, which calls
// finish() only if the write succeeded. This relies on Writer::create setting a failed status
// whenever it returns null. Both vector calls empty their result on failure, so no partial output
// is left to the caller.
Status encryptInto(const void* plain, std::size_t size, Phrase phrase, const Options& options,
                   Sink& sink) {
  Status status;
  std::unique_ptr<Writer> writer = Writer::create(sink, phrase, options, &status);
  if (writer) status = writer->write(plain, size);
  if (status.ok()) status = writer->finish();
  return status;
}

Status encryptMemory(const void* plain, std::size_t size, Phrase phrase, const Options& options,
                     std::vector<std::uint8_t>* container) {
  if (container == nullptr || (plain == nullptr && size != 0)) {
    return Status(Code::badArgument, "no data");
  }
  container->clear();
  const std::size_t bound = containerBlocksLength(size);
  // A bound of 0 means none could be computed; the vector then simply grows as needed.
  if (bound != 0) container->reserve(bound + containerHeadLength(options.storedExtension.size()));
  VectorSink sink(*container);
  Status status = encryptInto(plain, size, phrase, options, sink);
  if (!status.ok()) container->clear();
  return status;
}

Status decryptMemory(const void* container, std::size_t size, Phrase phrase,
                     const Options& options, std::vector<std::uint8_t>* plain) {
  if (plain == nullptr || (container == nullptr && size != 0)) {
    return Status(Code::badArgument, "no data");
  }
  // Wiping before reserve() matters: growing could otherwise move old plain text and free its
  // former block unwiped.
  wipeVector(*plain);
  // The plain text is never longer than its container: with this room the
  // vector never moves, and leaves no copy of plain text behind.
  plain->reserve(size);
  BlockSource source(container, size);
  Status status;
  std::unique_ptr<Reader> reader = Reader::create(source, phrase, options, &status);
  std::uint8_t piece[16384];
  for (std::size_t got = 1; status.ok() && got != 0;) {
    status = reader->read(piece, sizeof piece, &got);
    // Bytes are appended only from a successful read; a `got` of 0 appends nothing and ends the
    // loop.
    if (status.ok()) plain->insert(plain->end(), piece, piece + got);
  }
  secureZero(piece, sizeof piece);
  if (!status.ok()) wipeVector(*plain);
  return status;
}

Status digest(Source& source, const Options& options, Digests* digests) {
  (void)options;
  if (digests == nullptr) return Status(Code::badArgument, "no digests");
  VMD5 md5;
  VSHA1 sha1;
  std::uint8_t piece[16384];
  digests->bytes = 0;
  for (;;) {
    std::size_t got = 0;
    // On a failed read both sums stay unwritten, while `bytes` holds the count read so far.
    if (Status s = source.read(piece, sizeof piece, &got); !s.ok()) return s;
    if (got == 0) break;
    // The cast is lossless, as `got` is at most 16384.
    md5.update(piece, static_cast<int>(got));
    sha1.update(piece, static_cast<int>(got));
    digests->bytes += static_cast<std::int64_t>(got);
  }
  std::memcpy(digests->md5, md5.digest(), sizeof digests->md5);
  std::memcpy(digests->sha1, sha1.digest(), sizeof digests->sha1);
  return Status::Ok();
}

}  // namespace vexlor
