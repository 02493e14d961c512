// The incremental C interface: an encryptor over a Writer whose container
// bytes wait in the handle until the caller's buffer takes them, and a
// decryptor over the container parser, fed the caller's pieces.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "format/layout.h"
#include "lib/c_options.h"
#include "lib/memory_io.h"
#include "stream/container_parser.h"
#include "stream/writer.h"
#include "vexlor/vexlor.h"

struct vlk_encryptor {
  std::vector<std::uint8_t> queued;  // container bytes not yet handed out
  vexlor::VectorSink sink{queued};
  std::unique_ptr<vexlor::Writer> writer;
  int failed = VLK_OK;  // sticky
  bool finished = false;
};

struct vlk_decryptor {
  // Each call hands out the plain text of the blocks it completes, and the
  // last call takes none: no block may stay in flight on a worker.
  vlk_decryptor(const vexlor::Options& options, vexlor::Phrase phrase)
      : parser(serially(options), phrase, true) {}
  static vexlor::Options serially(vexlor::Options options) {
    options.threads = 1;
    return options;
  }
  vexlor::ContainerParser parser;
  std::size_t gathered = 0;  // bytes of the unit being gathered
};

namespace {

using vexlor::guarded;

// The container bytes that `in` more plain bytes complete: the queued ones
// and every block they fill with more behind it.  SIZE_MAX when that does
// not fit in a size_t.
std::size_t updateBound(const vlk_encryptor& e, std::size_t in) {
  const std::uint64_t held = static_cast<std::uint64_t>(vexlor::heldBack(e.writer->plainBytes()));
  const std::uint64_t total = held + in;
  if (total < held) return SIZE_MAX;
  const std::uint64_t sealed = total == 0 ? 0 : (total - 1) / vexlor::kChunkLength;
  const std::uint64_t each = vexlor::storedDataBlockLength(vexlor::kChunkLength);
  if (sealed > (SIZE_MAX - e.queued.size()) / each) return SIZE_MAX;
  return e.queued.size() + static_cast<std::size_t>(sealed * each);
}

std::size_t finalBound(const vlk_encryptor& e) {
  return e.queued.size() + vexlor::storedDataBlockLength(vexlor::heldBack(e.writer->plainBytes()));
}

int handOut(vlk_encryptor& e, void* out, std::size_t* outSize) {
  if (!e.queued.empty()) std::memcpy(out, e.queued.data(), e.queued.size());
  *outSize = e.queued.size();
  e.queued.clear();
  return VLK_OK;
}

int stick(vlk_encryptor& e, const vexlor::Status& s) {
  if (!s.ok()) e.failed = s.cCode();
  return s.cCode();
}

}  // namespace

extern "C" {

int vlk_encryptor_new(vlk_encryptor** encryptor, const void* phrase, size_t phrase_size,
                      const vlk_options* options) {
  if (encryptor == nullptr) return VLK_ERR_BAD_ARGUMENT;
  *encryptor = nullptr;
  if (phrase == nullptr || phrase_size == 0) return VLK_ERR_BAD_ARGUMENT;
  return guarded([&] {
    auto e = std::make_unique<vlk_encryptor>();
    vexlor::Status s;
    // The bounds promise each call the blocks it completes, out at once: no
    // record may stay in flight on a worker.
    vexlor::Options serial = vexlor::optionsOf(options);
    serial.threads = 1;
    e->writer = vexlor::Writer::create(e->sink, vexlor::Phrase(static_cast<const char*>(phrase), phrase_size),
                                       serial, &s);
    if (!s.ok()) return s.cCode();
    *encryptor = e.release();
    return static_cast<int>(VLK_OK);
  });
}

size_t vlk_encrypt_update_bound(const vlk_encryptor* encryptor, size_t in_size) {
  if (encryptor == nullptr) return 0;
  return in_size == 0 ? finalBound(*encryptor) : updateBound(*encryptor, in_size);
}

int vlk_encrypt_update(vlk_encryptor* encryptor, const void* in, size_t in_size, void* out,
                       size_t out_capacity, size_t* out_size) {
  if (out_size != nullptr) *out_size = 0;
  if (encryptor == nullptr || out_size == nullptr || (in == nullptr && in_size != 0) ||
      (out == nullptr && out_capacity != 0)) {
    return VLK_ERR_BAD_ARGUMENT;
  }
  vlk_encryptor& e = *encryptor;
  if (e.failed != VLK_OK) return e.failed;
  if (e.finished) return VLK_ERR_STATE;
  return guarded([&] {
    const std::size_t bound = updateBound(e, in_size);
    if (bound > out_capacity) return static_cast<int>(VLK_ERR_OUTPUT_TOO_SMALL);
    if (const int code = stick(e, e.writer->write(in, in_size)); code != VLK_OK) return code;
    return handOut(e, out, out_size);
  });
}

int vlk_encrypt_final(vlk_encryptor* encryptor, void* out, size_t out_capacity, size_t* out_size) {
  if (out_size != nullptr) *out_size = 0;
  if (encryptor == nullptr || out_size == nullptr || (out == nullptr && out_capacity != 0)) {
    return VLK_ERR_BAD_ARGUMENT;
  }
  vlk_encryptor& e = *encryptor;
  if (e.failed != VLK_OK) return e.failed;
  if (e.finished) return VLK_ERR_STATE;
  return guarded([&] {
    if (finalBound(e) > out_capacity) return static_cast<int>(VLK_ERR_OUTPUT_TOO_SMALL);
    if (const int code = stick(e, e.writer->finish()); code != VLK_OK) return code;
    e.finished = true;
    return handOut(e, out, out_size);
  });
}

void vlk_encryptor_free(vlk_encryptor* encryptor) { delete encryptor; }

int vlk_decryptor_new(vlk_decryptor** decryptor, const void* phrase, size_t phrase_size,
                      const vlk_options* options) {
  if (decryptor == nullptr) return VLK_ERR_BAD_ARGUMENT;
  *decryptor = nullptr;
  if (phrase == nullptr) return VLK_ERR_BAD_ARGUMENT;
  return guarded([&] {
    auto d = std::make_unique<vlk_decryptor>(
        vexlor::optionsOf(options), vexlor::Phrase(static_cast<const char*>(phrase), phrase_size));
    if (vexlor::Status s = d->parser.ready(); !s.ok()) return s.cCode();
    *decryptor = d.release();
    return static_cast<int>(VLK_OK);
  });
}

namespace {

// Takes input into the unit being gathered; hands a complete one over.
int gatherInput(vlk_decryptor& d, const std::uint8_t* in, std::size_t size, std::size_t* used) {
  const std::size_t want = d.parser.wants();
  const std::size_t take = std::min(want - d.gathered, size - *used);
  std::memcpy(d.parser.unit() + d.gathered, in + *used, take);
  d.gathered += take;
  *used += take;
  if (d.gathered < want) return VLK_OK;
  d.gathered = 0;
  return d.parser.take().cCode();
}

}  // namespace

int vlk_decrypt_update(vlk_decryptor* decryptor, const void* in, size_t in_size, size_t* in_used,
                       void* out, size_t out_capacity, size_t* out_size) {
  if (in_used != nullptr) *in_used = 0;
  if (out_size != nullptr) *out_size = 0;
  if (decryptor == nullptr || in_used == nullptr || out_size == nullptr ||
      (in == nullptr && in_size != 0) || (out == nullptr && out_capacity != 0)) {
    return VLK_ERR_BAD_ARGUMENT;
  }
  vlk_decryptor& d = *decryptor;
  return guarded([&] {
    const auto* bytes = static_cast<const std::uint8_t*>(in);
    auto* dest = static_cast<std::uint8_t*>(out);
    for (;;) {
      if (d.parser.available() != 0) {
        *out_size += d.parser.copyOut(dest + *out_size, out_capacity - *out_size);
        if (d.parser.available() != 0) break;
        continue;
      }
      if (d.parser.wants() == 0 || *in_used == in_size) break;
      if (const int code = gatherInput(d, bytes, in_size, in_used); code != VLK_OK) return code;
    }
    return d.parser.status().cCode();
  });
}

int vlk_decrypt_final(vlk_decryptor* decryptor) {
  if (decryptor == nullptr) return VLK_ERR_BAD_ARGUMENT;
  vlk_decryptor& d = *decryptor;
  return guarded([&] {
    if (!d.parser.status().ok()) return d.parser.status().cCode();
    // Verified plain text not yet taken: drain it first.
    if (d.parser.available() != 0) return static_cast<int>(VLK_ERR_STATE);
    if (d.parser.complete()) return static_cast<int>(VLK_OK);
    const int code = d.parser.end(d.gathered).cCode();
    d.gathered = 0;
    if (code != VLK_OK) return code;
    return d.parser.complete() ? static_cast<int>(VLK_OK) : static_cast<int>(VLK_ERR_TRUNCATED);
  });
}

void vlk_decryptor_free(vlk_decryptor* decryptor) { delete decryptor; }

}  // extern "C"
