// The file helpers: one file into another through the Writer or the
// Reader, the output committed whole or not at all by OutputFile
// (temporary beside the target, sync, rename, sync of the folder).
#include <memory>
#include <string>

#include "crypto/secure_zero.h"
#include "file/output_file.h"
#include "lib/c_options.h"
#include "platform/env.h"
#include "vexlor/vexlor.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {
namespace {

// Encrypts or decrypts one file into another. The C entry points choose encryptStream or
// decryptStream and pass it to fileToFile, which checks the arguments, opens both files and wraps
// them in a Source and a Sink. The step then moves the data in 64 KiB pieces until a read yields 0
// bytes. Only after the step succeeds does fileToFile finish the output; otherwise it discards it,
// so the step may write before it knows that the whole input is good.
class FileReadSource final : public Source {
 public:
  explicit FileReadSource(ReadableFile& file) : file_(file) {}
  Status read(std::uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
    *got = 0;
    const long n = file_.read(buffer, capacity);
    // A negative count is a failure and must be caught before the cast to size_t, which would make
    // it huge; 0 passes on as the end of the file.
    if (n < 0) return Status(Code::io, "can't read the input file");
    *got = static_cast<std::size_t>(n);
    return Status::Ok();
  }

 private:
  ReadableFile& file_;
};

class OutputFileSink final : public Sink {
 public:
  explicit OutputFileSink(OutputFile& file) : file_(file) {}
  Status write(const std::uint8_t* data, std::size_t size) override {
    while (size != 0) {
      // OutputFile takes an int length, so one call gets at most 1 GiB: 2.5 GiB goes out as 1, 1
      // and 0.5.
      const std::size_t n = size < (1u << 30) ? size : (1u << 30);
      if (file_.write(data, static_cast<int>(n)) != 0) {
        return Status(Code::io, "can't write output file " + file_.target());
      }
      data += n;
      size -= n;
    }
    return Status::Ok();
  }

 private:
  OutputFile& file_;
};

Env* envOf(const Options& options) { return options.env != nullptr ? options.env : Env::Default(); }

Status encryptStream(Source& in, Sink& out, Phrase phrase, const Options& options) {
  Status status;
  std::unique_ptr<Writer> writer = Writer::create(out, phrase, options, &status);
  std::uint8_t piece[65536];
  // `got` starts at 1 only to enter the loop. If create() failed, the loop is skipped and the
  // writer is never touched.
  for (std::size_t got = 1; status.ok() && got != 0;) {
    status = in.read(piece, sizeof piece, &got);
    if (status.ok() && got != 0) status = writer->write(piece, got);
  }
  secureZero(piece, sizeof piece);
  // finish() runs only after the input was read to its end, so a read error can't be closed off as
  // a complete container.
  return status.ok() ? writer->finish() : status;
}

// Each piece is written as soon as it is read, so a failure may come after plain text went out;
// fileToFile then discards the output.
Status decryptStream(Source& in, Sink& out, Phrase phrase, const Options& options) {
  Status status;
  std::unique_ptr<Reader> reader = Reader::create(in, phrase, options, &status);
  std::uint8_t piece[65536];
  for (std::size_t got = 1; status.ok() && got != 0;) {
    status = reader->read(piece, sizeof piece, &got);
    if (status.ok() && got != 0) status = out.write(piece, got);
  }
  secureZero(piece, sizeof piece);
  return status;
}

using StreamStep = Status (*)(Source&, Sink&, Phrase, const Options&);

int fileToFile(const char* inPath, const char* outPath, const void* phrase, std::size_t phraseSize,
               const vlk_options* cOptions, int flags, StreamStep step) {
  // Any flag bit other than VLK_REPLACE is refused rather than ignored.
  if (inPath == nullptr || outPath == nullptr || phrase == nullptr || (flags & ~VLK_REPLACE) != 0) {
    return VLK_ERR_BAD_ARGUMENT;
  }
  const Options options = optionsOf(cOptions);
  Env* env = envOf(options);
  const bool replace = (flags & VLK_REPLACE) != 0;
  FileInfo existing;
  // Looking before the input is opened spares a full run whose result could not be put in place.
  if (!replace && env->fileInfo(outPath, &existing, false)) return VLK_ERR_EXISTS;
  std::unique_ptr<ReadableFile> file = env->openForReading(inPath);
  FileInfo input;
  if (!file || !file->info(&input)) return VLK_ERR_IO;
  // The output is opened with the input's mode.
  std::unique_ptr<OutputFile> output = OutputFile::open(
      *env, outPath, input.mode, replace ? OutputFile::Replace::allowed : OutputFile::Replace::never);
  if (!output) return VLK_ERR_IO;
  FileReadSource source(*file);
  OutputFileSink sink(*output);
  const Status status = step(source, sink, Phrase(static_cast<const char*>(phrase), phraseSize), options);
  if (!status.ok()) {
    output->discard();
    return status.cCode();
  }
  if (output->finish() == 0) return VLK_OK;
  // finish() failed. Without VLK_REPLACE, a file now found at the target appeared since the first
  // look, so the answer is VLK_ERR_EXISTS; other failures are VLK_ERR_IO.
  return replace || !env->fileInfo(outPath, &existing, false) ? VLK_ERR_IO : VLK_ERR_EXISTS;
}

}  // namespace
}  // namespace vexlor

extern "C" {

int vlk_encrypt_file(const char* in_path, const char* out_path, const void* phrase,
                     size_t phrase_size, const vlk_options* options, int flags) {
  return vexlor::guarded([&] {
    return vexlor::fileToFile(in_path, out_path, phrase, phrase_size, options, flags,
                              vexlor::encryptStream);
  });
}

int vlk_decrypt_file(const char* in_path, const char* out_path, const void* phrase,
                     size_t phrase_size, const vlk_options* options, int flags) {
  return vexlor::guarded([&] {
    return vexlor::fileToFile(in_path, out_path, phrase, phrase_size, options, flags,
                              vexlor::decryptStream);
  });
}

}  // extern "C"
