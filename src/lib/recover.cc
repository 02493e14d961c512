// recover() over the engine's recovery in memory mode: the container is
// read whole, recovered into the engine's output block, and the lost and
// skipped ranges the recovery keeps become the report.
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/vexlor.h"
#include "lib/memory_io.h"
#include "platform/secure_memory.h"
#include "recovery/recovery.h"
#include "stream/result_code.h"
#include "stream/run_context.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {
namespace {

// Passes every message on and keeps the last, the failure's text.
class LastMessage final : public Reporter {
 public:
  explicit LastMessage(Reporter& next) : next_(next) {}
  void message(std::string_view text) override {
    last_.assign(text);
    next_.message(text);
  }
  void verbose(std::string_view line) override { next_.verbose(line); }
  void progress(std::int64_t done, std::int64_t total) override { next_.progress(done, total); }
  void lost(const Range& range) override { next_.lost(range); }
  // Without "error: " and the closing newline.
  std::string text() const {
    std::string t = last_;
    if (t.rfind("error: ", 0) == 0) t.erase(0, 7);
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
  }

 private:
  Reporter& next_;
  std::string last_;
};

Status readAll(Source& source, std::vector<std::uint8_t>* bytes) {
  std::uint8_t piece[16384];
  for (;;) {
    std::size_t got = 0;
    if (Status s = source.read(piece, sizeof piece, &got); !s.ok()) return s;
    if (got == 0) return Status::Ok();
    bytes->insert(bytes->end(), piece, piece + got);
  }
}

Code failureKind(const std::string& text) {
  if (text.find("not encrypted") != std::string::npos) return Code::notAContainer;
  if (text.find("wrong key") != std::string::npos) return Code::wrongPhrase;
  if (text.find("version") != std::string::npos) return Code::unsupportedVersion;
  return Code::damaged;
}

int runRecovery(Vexlor& v, const std::vector<std::uint8_t>& container, const char* phrase,
                Reporter& reporter) {
  v.init();
  v.settings.reporter = &reporter;
  if (int r = v.setMemBlock(container.data(), static_cast<int>(container.size()))) return r;
  v.secrets.key = phrase;
  v.settings.function = Function::recover;
  if (int r = v.scanInfile()) return r;
  if (int r = v.createCipher()) return r;
  if (int r = v.setPhase1Keys(0)) return r;
  return v.process();
}

void fillReport(const Vexlor& v, RecoveryReport* report) {
  report->plainBytes = v.outSize();
  if (!v.recovery) return;
  const RecoveryLedger& ledger = v.recovery->ledger();
  report->lost = ledger.report.lost;
  report->skipped = ledger.report.skipped;
  if (ledger.lostAnything() && report->lost.empty()) report->lost.push_back({v.outSize(), -1, true});
}

}  // namespace

Status recover(Source& source, Sink& sink, Phrase phrase, const Options& options,
               RecoveryReport* report) {
  if (report == nullptr) return Status(Code::badArgument, "no report");
  *report = RecoveryReport{};
  if (phrase.find('\0') != Phrase::npos) return Status(Code::badArgument, "a zero byte in the pass phrase");
  std::vector<std::uint8_t> container;
  if (Status s = readAll(source, &container); !s.ok()) return s;
  if (container.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2)) {
    return Status(Code::badArgument, "the container is too large to recover in memory");
  }
  LockedBlock key(phrase.size() + 1);
  if (key.data() == nullptr) return outOfMemory();
  if (!phrase.empty()) std::memcpy(key.data(), phrase.data(), phrase.size());
  RunContext run(options);
  LastMessage told(run.reporter());
  auto v = std::make_unique<Vexlor>();
  const int result = runRecovery(*v, container, key.data(), told);
  if (result != 0 && result != resultRecoveredWithLoss) {
    const std::string text = told.text();
    return Status(failureKind(text), text.empty() ? "nothing could be recovered" : text);
  }
  fillReport(*v, report);
  Status written = sink.write(v->outData(), static_cast<std::size_t>(v->outSize()));
  v->init();
  return written;
}

}  // namespace vexlor
