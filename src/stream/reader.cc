/*
 * Moves a container from a Source through a ContainerParser, either handing its output to a caller
 * or running it to the end as a check. The parser says how many bytes its next unit wants and
 * lends the place for them; pullUnits fills it and passes the unit on until output waits or
 * nothing more is wanted. StreamReader copies that output out, while pullToEnd discards it.
 */
#include "stream/reader.h"

#include <memory>
#include <string>

#include "crypto/secure_zero.h"

namespace vexlor {
namespace {

// Fills `want` bytes at `dest` from `source`, fewer only at its end.
Status gather(Source& source, std::uint8_t* dest, std::size_t want, std::size_t* got) {
  *got = 0;
  while (*got < want) {
    std::size_t n = 0;
    Status s = source.read(dest + *got, want - *got, &n);
    if (!s.ok()) return s;
    // An ok read of zero bytes is the source's end; a merely short read goes round again.
    if (n == 0) break;
    *got += n;
  }
  return Status::Ok();
}

class StreamReader final : public Reader {
 public:
  StreamReader(Source& source, Phrase phrase, const Options& options)
      : source_(source), parser_(options, phrase, true) {}

  Status open() {
    if (Status s = parser_.ready(); !s.ok()) return s;
    while (!parser_.inBlocks()) {
      if (Status s = pullUnits(source_, parser_); !s.ok()) return s;
      // pullUnits returns ok at once when nothing is wanted, so without this the loop would spin.
      if (parser_.wants() == 0) break;
    }
    return Status::Ok();
  }

  Status read(void* buffer, std::size_t capacity, std::size_t* got) override {
    if (got == nullptr || (buffer == nullptr && capacity != 0)) {
      return Status(Code::badArgument, "no buffer");
    }
    *got = 0;
    if (capacity == 0) return parser_.status();
    // Output left from an earlier call goes out before the source is touched, so a read may give
    // less than `capacity`.
    if (parser_.available() == 0) {
      if (Status s = pullUnits(source_, parser_); !s.ok()) return s;
    }
    *got = parser_.copyOut(buffer, capacity);
    return Status::Ok();
  }

  const std::string& storedExtension() const override { return parser_.storedExtension(); }

 private:
  // Held by reference: the source must outlive the reader.
  Source& source_;
  ContainerParser parser_;
};

}  // namespace

Status pullUnits(Source& source, ContainerParser& parser) {
  while (parser.available() == 0) {
    if (parser.settling()) {
      if (Status s = parser.settleOne(); !s.ok()) return s;
      continue;
    }
    const std::size_t want = parser.wants();
    if (want == 0) break;
    std::size_t got = 0;
    if (Status s = gather(source, parser.unit(), want, &got); !s.ok()) return s;
    // With 16 bytes wanted and 5 got, end(5) decides whether the input may stop there.
    Status s = got == want ? parser.take() : parser.end(got);
    if (!s.ok()) return s;
  }
  return parser.status();
}

Status pullToEnd(Source& source, ContainerParser& parser) {
  if (Status s = parser.ready(); !s.ok()) return s;
  std::uint8_t drain[4096];
  while (!parser.complete()) {
    if (Status s = pullUnits(source, parser); !s.ok()) return s;
    // Output left waiting would make the next pullUnits return without progress.
    while (parser.copyOut(drain, sizeof drain) != 0) {
    }
  }
  secureZero(drain, sizeof drain);
  return Status::Ok();
}

std::unique_ptr<Reader> Reader::create(Source& source, Phrase phrase, const Options& options,
                                       Status* status) {
  auto reader = std::make_unique<StreamReader>(source, phrase, options);
  Status opened = reader->open();
  if (status != nullptr) *status = opened;
  if (!opened.ok()) reader.reset();
  return reader;
}

Reader::~Reader() = default;

Status testContainer(Source& source, const Options& options) {
  ContainerParser parser(options, Phrase(), false);
  return pullToEnd(source, parser);
}

Status verifyContainer(Source& source, Phrase phrase, const Options& options) {
  ContainerParser parser(options, phrase, true);
  return pullToEnd(source, parser);
}

}  // namespace vexlor
