// vexlor.hpp: the C++ interface of libvexlor.
//
// A Writer encrypts what is written to it into a caller's Sink; a Reader
// yields the plain text of a container read from a caller's Source, each
// block only after both of its digests have passed.  Beside them: the keyed
// and keyless tests, recovery of a damaged container with what was lost as
// data, and the digests.
//
// Every call reports through its Status and, as it happens, through the
// Reporter of its Options: the messages the program prints, its progress and
// its diagnostic lines.  Nothing here prints, exits, asks, touches the
// terminal, installs a signal handler or throws across this interface.
// Objects are independent: any number may live and run at once, each used
// by one thread at a time.  Every secret is wiped when its holder goes.
#ifndef VEXLOR_VEXLOR_HPP_
#define VEXLOR_VEXLOR_HPP_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vexlor/vexlor.h"

namespace vexlor {

class Env;  // the platform services (files, clock, random device); internal

// What went wrong; each kind has a C code of the same name (vlk_code).
enum class Code : int {
  ok = VLK_OK,
  badArgument = VLK_ERR_BAD_ARGUMENT,
  outputTooSmall = VLK_ERR_OUTPUT_TOO_SMALL,
  notAContainer = VLK_ERR_NOT_A_CONTAINER,
  wrongPhrase = VLK_ERR_WRONG_PHRASE,
  damaged = VLK_ERR_DAMAGED,
  truncated = VLK_ERR_TRUNCATED,
  unsupportedVersion = VLK_ERR_UNSUPPORTED_VERSION,
  outOfMemory = VLK_ERR_OUT_OF_MEMORY,
  io = VLK_ERR_IO,
  exists = VLK_ERR_EXISTS,
  state = VLK_ERR_STATE,
};

// The result of a call: a kind and, for a failure, a message with its
// context (the text the program prints for it, without "error: ").
class VLK_API Status {
 public:
  Status() = default;
  Status(Code code, std::string message) : code_(code), message_(std::move(message)) {}
  static Status Ok() { return Status(); }

  bool ok() const { return code_ == Code::ok; }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }
  // The code as the C interface returns it.
  int cCode() const { return static_cast<int>(code_); }

 private:
  Code code_ = Code::ok;
  std::string message_;
};

// A stretch of the plain text (recovery's lost ranges) or of the container
// (its skipped ranges).
struct Range {
  std::int64_t offset = 0;
  std::int64_t length = 0;  // -1: up to the end, of unknown length
  bool uncertain = false;   // a length inferred from the damaged block's size
};

// Told what a run does while it does it.  Every member has an empty default,
// so an implementation overrides only what it wants to hear.
class VLK_API Reporter {
 public:
  virtual ~Reporter() = default;
  // A message of the run, exactly as the program prints it (whole lines,
  // each ending in a newline).
  virtual void message(std::string_view text) { (void)text; }
  // A diagnostic line, without its newline; told only when Options::verbose
  // is set.
  virtual void verbose(std::string_view line) { (void)line; }
  // A pass over the data begins; `label` names it ("encrypting ",
  // "decrypting ", "testing ", "hashing "), and the progress told after it
  // counts from now.
  virtual void progressStart(std::string_view label) { (void)label; }
  // `done` of `total` bytes (total -1: unknown) handled since the start.
  virtual void progress(std::int64_t done, std::int64_t total) { (void)done; (void)total; }
  // The pass went through to its end; no progress follows until the next
  // start.  A pass that failed has no end: the message that says why comes
  // instead.
  virtual void progressEnd() {}
  // Recovery: a stretch lost from the plain text, as soon as it is known.
  virtual void lost(const Range& range) { (void)range; }
};

struct Options {
  std::uint32_t iterations = 0;  // the key derivation's count; 0: calibrated
  std::string storedExtension;   // the extension a new container records
  int threads = 0;               // 0: follow the usable CPUs; 1: the calling thread only
  bool verbose = false;          // tell the Reporter the diagnostic lines
  Env* env = nullptr;            // null: the POSIX services; not owned
  Reporter* reporter = nullptr;  // null: nobody is told; not owned
};

// Where a Writer's container or a Reader's plain text goes.
class VLK_API Sink {
 public:
  virtual ~Sink() = default;
  // Takes all `size` bytes, or fails.
  virtual Status write(const std::uint8_t* data, std::size_t size) = 0;
};

// Where a Reader's container comes from.
class VLK_API Source {
 public:
  virtual ~Source() = default;
  // Up to `capacity` bytes to `buffer`; *got 0 only at the end.
  virtual Status read(std::uint8_t* buffer, std::size_t capacity, std::size_t* got) = 0;
};

// The pass phrase: any bytes.  The library copies it into locked memory and
// wipes the copy; the caller's bytes are left alone.
using Phrase = std::string_view;

// Encrypts what is written to it into `sink`.  The container is complete
// once finish() succeeded; a Writer destroyed before that leaves a
// container without its last block, which no reader accepts.
class VLK_API Writer {
 public:
  static std::unique_ptr<Writer> create(Sink& sink, Phrase phrase, const Options& options,
                                        Status* status);
  virtual ~Writer();
  virtual Status write(const void* data, std::size_t size) = 0;
  virtual Status finish() = 0;
  // Plain bytes taken so far.
  virtual std::int64_t plainBytes() const = 0;
};

// Yields the verified plain text of the container read from `source`.
class VLK_API Reader {
 public:
  static std::unique_ptr<Reader> create(Source& source, Phrase phrase, const Options& options,
                                        Status* status);
  virtual ~Reader();
  // Up to `capacity` bytes of verified plain text; *got 0 with an ok Status
  // only once the last block was verified and nothing follows it.
  virtual Status read(void* buffer, std::size_t capacity, std::size_t* got) = 0;
  // The extension the container recorded ("" when none).
  virtual const std::string& storedExtension() const = 0;
};

// The keyless test: every outer digest checks.
VLK_API Status testContainer(Source& source, const Options& options);
// The keyed test: the container decrypts and every digest checks.
VLK_API Status verifyContainer(Source& source, Phrase phrase, const Options& options);

// What recovery delivered and what it could not.
struct RecoveryReport {
  std::int64_t plainBytes = 0;  // the length of the output, lost ranges included
  std::vector<Range> lost;      // stretches of the output filled with zero bytes
  std::vector<Range> skipped;   // stretches of the container that held no usable block
  bool lostAnything() const { return !lost.empty(); }
};

// Decrypts a damaged container into `sink`, each verified block at its place
// and zero bytes for each lost one.  Ok with an empty report.lost when
// nothing was lost; ok with the lost ranges filled when something was; a
// failure when nothing could be recovered (wrongPhrase, truncated,
// notAContainer or damaged, with the program's message), or the Status of
// a failing source or sink.  The source is read as the recovery goes, a few
// dozen blocks at a time however large the container; the warnings and the
// closing report are told to the Reporter as the program prints them.
VLK_API Status recover(Source& source, Sink& sink, Phrase phrase, const Options& options,
                       RecoveryReport* report);

struct Digests {
  std::uint8_t md5[16] = {};
  std::uint8_t sha1[20] = {};
  std::int64_t bytes = 0;
};
// MD5 and SHA-1 of everything `source` holds.
VLK_API Status digest(Source& source, const Options& options, Digests* digests);

// One-shot conveniences over the classes above.
VLK_API Status encryptMemory(const void* plain, std::size_t size, Phrase phrase,
                             const Options& options, std::vector<std::uint8_t>* container);
VLK_API Status decryptMemory(const void* container, std::size_t size, Phrase phrase,
                             const Options& options, std::vector<std::uint8_t>* plain);

}  // namespace vexlor

#endif  // VEXLOR_VEXLOR_HPP_
