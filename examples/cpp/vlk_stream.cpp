// vlk_stream: encrypts standard input to standard output, or decrypts it,
// through libvexlor's streaming C++ interface.
//
//   VLK_PHRASE=... vlk_stream -e [-i ITERATIONS] < plain > container
//   VLK_PHRASE=... vlk_stream -d < container > plain
//
// The Writer encrypts what is written to it into a Sink; the Reader yields
// plain text from a Source only once the block it comes from has passed
// both of its digests, so a decryption that fails half way has written only
// verified bytes.  Messages go to standard error: standard output is data.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <vexlor/vexlor.hpp>

namespace {

// A file descriptor as the library's Sink and Source.
class FdSink : public vexlor::Sink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  vexlor::Status write(const std::uint8_t* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return vexlor::Status(vexlor::Code::io, std::strerror(errno));
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return vexlor::Status::Ok();
  }

 private:
  int fd_;
};

class FdSource : public vexlor::Source {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  vexlor::Status read(std::uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
    ssize_t n;
    do {
      n = ::read(fd_, buffer, capacity);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return vexlor::Status(vexlor::Code::io, std::strerror(errno));
    *got = static_cast<std::size_t>(n);
    return vexlor::Status::Ok();
  }

 private:
  int fd_;
};

int fail(const vexlor::Status& status) {
  std::fprintf(stderr, "vlk_stream: %s (%s)\n", status.message().c_str(), vlk_strerror(status.cCode()));
  return 1;
}

int encrypt(vexlor::Phrase phrase, const vexlor::Options& options) {
  FdSink out(STDOUT_FILENO);
  FdSource in(STDIN_FILENO);
  vexlor::Status status;
  auto writer = vexlor::Writer::create(out, phrase, options, &status);
  if (!writer) return fail(status);
  std::vector<std::uint8_t> buffer(1 << 16);
  for (;;) {
    std::size_t got = 0;
    if (status = in.read(buffer.data(), buffer.size(), &got); !status.ok()) return fail(status);
    if (got == 0) break;
    if (status = writer->write(buffer.data(), got); !status.ok()) return fail(status);
  }
  // Only finish() writes the last block: a container without it is refused.
  status = writer->finish();
  return status.ok() ? 0 : fail(status);
}

int decrypt(vexlor::Phrase phrase, const vexlor::Options& options) {
  FdSource in(STDIN_FILENO);
  FdSink out(STDOUT_FILENO);
  vexlor::Status status;
  auto reader = vexlor::Reader::create(in, phrase, options, &status);
  if (!reader) return fail(status);
  std::vector<std::uint8_t> buffer(1 << 16);
  for (;;) {
    std::size_t got = 0;
    if (status = reader->read(buffer.data(), buffer.size(), &got); !status.ok()) return fail(status);
    if (got == 0) return 0;  // the last block verified, nothing after it
    if (status = out.write(buffer.data(), got); !status.ok()) return fail(status);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  vexlor::Options options;
  const bool encrypting = !args.empty() && args[0] == "-e";
  const bool withIterations = encrypting && args.size() == 3 && args[1] == "-i";
  if (!(args.size() == 1 && (args[0] == "-e" || args[0] == "-d")) && !withIterations) {
    std::fprintf(stderr, "usage: VLK_PHRASE=... vlk_stream -e [-i ITERATIONS] | -d\n");
    return 2;
  }
  if (withIterations) options.iterations = static_cast<std::uint32_t>(std::strtoul(args[2].c_str(), nullptr, 10));
  const char* phrase = std::getenv("VLK_PHRASE");
  if (phrase == nullptr || *phrase == '\0') {
    std::fprintf(stderr, "vlk_stream: set VLK_PHRASE to the pass phrase\n");
    return 2;
  }
  return encrypting ? encrypt(phrase, options) : decrypt(phrase, options);
}
