// The C interface over the C++ one: the one-shot calls.  Every pointer is
// checked before use and every entry point runs guarded().
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "lib/c_options.h"
#include "lib/memory_io.h"
#include "stream/writer.h"
#include "vexlor/version.h"
#include "vexlor/vexlor.h"
#include "vexlor/vexlor.hpp"

using vexlor::Code;
using vexlor::Status;
using vexlor::guarded;

namespace {

// The memory calls follow one path: the arguments are checked first, then a lambda run by
// guarded() hands the caller's memory to the C++ interface and returns the resulting Status as an
// int code. Calls that report a size set it to 0 before the checks, so a refused call reports no
// bytes. An encrypting caller asks vlk_encrypt_bound for the room first; decryption and recovery
// find out while they work whether the buffer is large enough. No state is kept between calls.
constexpr int kBadArgument = VLK_ERR_BAD_ARGUMENT;

// The length travels with the pointer, so the phrase needs no terminator.
vexlor::Phrase phraseOf(const void* phrase, std::size_t size) {
  return vexlor::Phrase(static_cast<const char*>(phrase), size);
}

// Copies a result that fits; nothing when it does not.
int deliver(const std::vector<std::uint8_t>& bytes, void* out, std::size_t capacity,
            std::size_t* outSize) {
  // *outSize is left alone here; vlk_recover_memory has already set it to 0.
  if (bytes.size() > capacity) return VLK_ERR_OUTPUT_TOO_SMALL;
  // An empty result may come with a null `out`, which the caller may pass with capacity 0, so
  // memcpy is skipped.
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  *outSize = bytes.size();
  return VLK_OK;
}

}  // namespace

extern "C" {

const char* vlk_version(void) { return vexlor::kVersion; }

// Every code yields a string literal, unknown ones included, so the result is never null and must
// not be freed.
const char* vlk_strerror(int code) {
  switch (code) {
    case VLK_OK: return "success";
    case VLK_ERR_BAD_ARGUMENT: return "bad argument";
    case VLK_ERR_OUTPUT_TOO_SMALL: return "output buffer too small";
    case VLK_ERR_NOT_A_CONTAINER: return "not a container";
    case VLK_ERR_WRONG_PHRASE: return "wrong pass phrase";
    case VLK_ERR_DAMAGED: return "container damaged";
    case VLK_ERR_TRUNCATED: return "container truncated";
    case VLK_ERR_UNSUPPORTED_VERSION: return "unsupported container version";
    case VLK_ERR_OUT_OF_MEMORY: return "out of memory";
    case VLK_ERR_IO: return "input/output error";
    case VLK_ERR_EXISTS: return "output file exists";
    case VLK_ERR_STATE: return "handle used after it failed or finished";
    default: return "unknown error code";
  }
}

// An upper bound for vlk_encrypt_memory, which stores no extension of its own choosing, hence the
// head length for 0. A return of 0 means that no bound fits in a size_t, not that no room is
// needed.
size_t vlk_encrypt_bound(size_t plain_size) {
  const std::size_t blocks = vexlor::containerBlocksLength(plain_size);
  const std::size_t head = vexlor::containerHeadLength(0);
  // Comparing with SIZE_MAX - head keeps the sum below from wrapping to a small number that would
  // pass for enough room.
  if (blocks == 0 || blocks > SIZE_MAX - head) return 0;
  return blocks + head;
}

int vlk_encrypt_memory(const void* plain, size_t plain_size, const void* phrase,
                       size_t phrase_size, uint32_t iterations, void* out, size_t out_capacity,
                       size_t* out_size) {
  if (out_size != nullptr) *out_size = 0;
  // A null `plain` is accepted for an empty input only. An empty phrase is refused here, while the
  // decrypting calls check the phrase pointer alone.
  if ((plain == nullptr && plain_size != 0) || phrase == nullptr || phrase_size == 0 ||
      out == nullptr || out_size == nullptr) {
    return kBadArgument;
  }
  return guarded([&] {
    const std::size_t bound = vlk_encrypt_bound(plain_size);
    if (bound == 0) return kBadArgument;
    // The full bound is demanded before any encryption starts, even if the container might turn
    // out shorter. The casts to int give every return of the lambda one type, which its deduced
    // return type requires.
    if (out_capacity < bound) return static_cast<int>(VLK_ERR_OUTPUT_TOO_SMALL);
    vexlor::Options options;
    options.iterations = iterations;
    vexlor::SpanSink sink(out, out_capacity);
    Status s = vexlor::encryptInto(plain, plain_size, phraseOf(phrase, phrase_size), options, sink);
    // On failure the size stays 0, though `out` may already hold part of a container.
    if (s.ok()) *out_size = sink.size();
    return s.cCode();
  });
}

int vlk_decrypt_memory(const void* container, size_t container_size, const void* phrase,
                       size_t phrase_size, void* out, size_t out_capacity, size_t* out_size) {
  if (out_size != nullptr) *out_size = 0;
  if (container == nullptr || phrase == nullptr || out_size == nullptr ||
      (out == nullptr && out_capacity != 0)) {
    return kBadArgument;
  }
  // decryptInto writes straight into `out` and zeroes what it delivered if a later part of the
  // container fails.
  return guarded([&] {
    return vexlor::decryptInto(container, container_size, phraseOf(phrase, phrase_size),
                               vexlor::Options(), out, out_capacity, out_size)
        .cCode();
  });
}

int vlk_test_memory(const void* container, size_t container_size) {
  if (container == nullptr) return kBadArgument;
  return guarded([&] {
    vexlor::BlockSource source(container, container_size);
    return vexlor::testContainer(source, vexlor::Options()).cCode();
  });
}

int vlk_verify_memory(const void* container, size_t container_size, const void* phrase,
                      size_t phrase_size) {
  if (container == nullptr || phrase == nullptr) return kBadArgument;
  return guarded([&] {
    vexlor::BlockSource source(container, container_size);
    return vexlor::verifyContainer(source, phraseOf(phrase, phrase_size), vexlor::Options()).cCode();
  });
}

int vlk_md5(const void* data, size_t size, uint8_t digest[16]) {
  if ((data == nullptr && size != 0) || digest == nullptr) return kBadArgument;
  // digest() computes both sums in one pass; this call hands out only the MD5, and only after the
  // whole input was read.
  return guarded([&] {
    vexlor::BlockSource source(data, size);
    vexlor::Digests d;
    Status s = vexlor::digest(source, vexlor::Options(), &d);
    if (s.ok()) std::memcpy(digest, d.md5, sizeof d.md5);
    return s.cCode();
  });
}

int vlk_sha1(const void* data, size_t size, uint8_t digest[20]) {
  if ((data == nullptr && size != 0) || digest == nullptr) return kBadArgument;
  return guarded([&] {
    vexlor::BlockSource source(data, size);
    vexlor::Digests d;
    Status s = vexlor::digest(source, vexlor::Options(), &d);
    if (s.ok()) std::memcpy(digest, d.sha1, sizeof d.sha1);
    return s.cCode();
  });
}

int vlk_recover_memory(const void* container, size_t container_size, const void* phrase,
                       size_t phrase_size, void* out, size_t out_capacity, size_t* out_size,
                       vlk_range* lost, size_t lost_capacity, size_t* lost_count) {
  if (out_size != nullptr) *out_size = 0;
  if (lost_count != nullptr) *lost_count = 0;
  if (container == nullptr || phrase == nullptr || out_size == nullptr || lost_count == nullptr ||
      (out == nullptr && out_capacity != 0) || (lost == nullptr && lost_capacity != 0)) {
    return kBadArgument;
  }
  return guarded([&] {
    vexlor::BlockSource source(container, container_size);
    std::vector<std::uint8_t> plain;
    vexlor::VectorSink sink(plain);
    vexlor::RecoveryReport report;
    Status s = vexlor::recover(source, sink, phraseOf(phrase, phrase_size), vexlor::Options(), &report);
    // Recovery collects the plain text in a vector first, so a buffer that is too small receives
    // nothing rather than a part.
    int code = s.ok() ? deliver(plain, out, out_capacity, out_size) : s.cCode();
    vexlor::wipeVector(plain);
    // Returning here leaves *lost_count at 0, so the ranges are reported only along with delivered
    // plain text.
    if (code != VLK_OK) return code;
    *lost_count = report.lost.size();
    // The count set above is the full number even when `lost` is shorter: with 5 ranges and room
    // for 2, two are written and the count says 5.
    for (std::size_t k = 0; k < report.lost.size() && k < lost_capacity; ++k) {
      lost[k].offset = static_cast<std::uint64_t>(report.lost[k].offset);
      // A negative length marks a loss of unknown extent, which the unsigned field shows as
      // UINT64_MAX.
      lost[k].length = report.lost[k].length < 0 ? UINT64_MAX
                                                 : static_cast<std::uint64_t>(report.lost[k].length);
    }
    // VLK_ERR_DAMAGED here still comes with the recovered bytes in `out` and their number in
    // *out_size.
    return report.lostAnything() ? static_cast<int>(VLK_ERR_DAMAGED) : static_cast<int>(VLK_OK);
  });
}

// optionsOf() copies the two zeros as they stand, while a null stored_extension leaves the C++
// default in place.
void vlk_options_init(vlk_options* options) {
  if (options == nullptr) return;
  options->iterations = 0;
  options->threads = 0;
  options->stored_extension = nullptr;
}

}  // extern "C"
