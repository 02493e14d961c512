// recover() drives the recovery walk straight over the caller's Source and
// Sink: the container is read as the walk needs it, never whole, and the
// plain text goes out block by block in order.  The keys are set up as the
// library's Reader sets them up, from the phrase as given (any bytes); the
// messages and the closing report are told as the program's -dr tells
// them, and the report's ranges come from the walk's ledger.
#include <cstring>
#include <memory>
#include <string>

#include "crypto/secure_zero.h"
#include "format/layout.h"
#include "lib/record_adapters.h"
#include "platform/secure_memory.h"
#include "recovery/recovery.h"
#include "stream/key_setup.h"
#include "stream/run_context.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {
namespace {

Code codeOf(SalvageFault fault) {
  switch (fault) {
    case SalvageFault::tooShort:
    case SalvageFault::endsInVrnd: return Code::truncated;
    case SalvageFault::noContainer: return Code::notAContainer;
    case SalvageFault::vrndUnverified: return Code::wrongPhrase;
    case SalvageFault::none:
    case SalvageFault::vrndNotFound:
    case SalvageFault::saltDamaged: break;
  }
  return Code::damaged;
}

// One recovery of the library: the walk over the caller's source, its keys
// and the run it tells to.
class LibraryRecovery {
 public:
  LibraryRecovery(Source& source, const Options& options)
      : run_(options),
        input_(source),
        recovery_(input_, run_.settings()),
        cipher_(makeCipher(algorithmVc4)),
        workers_(keyedRecordWorkers(options)) {}

  Status readHeader();
  Status keyPhase1(Phrase phrase);
  Status keyPhase2();
  Status walk(Sink& sink, RecoveryReport* report);

 private:
  // What the walk stopped at: the source's own failure comes first, since
  // what followed it was never read.
  Status stoppedAt(Status status) const { return input_.failed() ? input_.failure() : status; }
  void fill(RecoveryReport* report) const;

  RunContext run_;
  SourceRecords input_;
  Recovery recovery_;
  std::unique_ptr<VSymmetricCipher> cipher_;
  LockedSecrets secrets_;
  ContainerHeader header_;
  std::string extension_;  // read with the header; the caller names no output
  const int workers_;
};

Status LibraryRecovery::readHeader() {
  if (recovery_.readHeader(header_, extension_, true) == 0) return Status::Ok();
  const SalvageFault fault = recovery_.fault();
  return stoppedAt(Status(codeOf(fault), salvageFaultText(fault)));
}

Status LibraryRecovery::keyPhase1(Phrase phrase) {
  LockedBlock copy(phrase.size() + 1);
  if (copy.data() == nullptr || secrets_.get() == nullptr || !cipher_) return outOfMemory();
  if (!phrase.empty()) std::memcpy(copy.data(), phrase.data(), phrase.size());
  Phase1Input input;
  input.phrase = reinterpret_cast<const std::uint8_t*>(copy.data());
  input.phraseLength = phrase.size();
  input.salt = header_.salt;
  input.saltLength = header_.saltLen;
  input.salted = header_.headerVersion >= kVersionWithSalt;
  IterationPlan plan = storedPlan(header_.headerKeyIterations);
  const int code = setupPhase1Key(run_.settings(), input, &plan, *secrets_.get(), *cipher_);
  if (code == 0) return Status::Ok();
  if (input.salted && input.phraseLength > longestSaltedPhrase(input.saltLength)) {
    return Status(Code::badArgument, "the pass phrase is too long, at most " +
                                         std::to_string(longestSaltedPhrase(input.saltLength)) +
                                         " characters are allowed");
  }
  return Status(Code::damaged, "cannot setup keys");
}

Status LibraryRecovery::keyPhase2() {
  std::uint8_t material[kPhase2MaterialLength];
  if (recovery_.openVrnd(*cipher_, material) != 0) {
    const SalvageFault fault = recovery_.fault();
    return Status(codeOf(fault), salvageFaultText(fault));
  }
  const int code = setupPhase2Key(run_.settings(), material, kPhase2MaterialLength, *secrets_.get(), *cipher_);
  secureZero(material, sizeof material);
  if (code != 0) return Status(Code::damaged, "cannot setup phase2 keys");
  return Status::Ok();
}

Status LibraryRecovery::walk(Sink& sink, RecoveryReport* report) {
  auto records = std::make_unique<Records>();
  auto output = std::make_unique<SinkRecords>(sink);
  const SinkRecords& written = *output;
  records->sink = std::move(output);
  // Its end shows when it comes, as for a pipe.
  records->sizeKnown = false;
  long long total = 0;
  const int result = recovery_.recoverBlocks(*cipher_, *records, &total, workers_);
  Status status = result == 0                ? Status::Ok()
                  : !written.failure().ok() ? written.failure()
                                             : Status(Code::io, "the plain text could not be written");
  records->reset();
  status = stoppedAt(std::move(status));
  if (!status.ok()) return status;
  // The report comes last, after the plain text, where it is read.
  recovery_.printReport();
  fill(report);
  return status;
}

void LibraryRecovery::fill(RecoveryReport* report) const {
  const RecoveryLedger& ledger = recovery_.ledger();
  report->plainBytes = ledger.report.plainBytes;
  report->lost = ledger.report.lost;
  report->skipped = ledger.report.skipped;
  if (ledger.lostAnything() && report->lost.empty()) {
    report->lost.push_back({ledger.report.plainBytes, -1, false});
  }
}

}  // namespace

Status recover(Source& source, Sink& sink, Phrase phrase, const Options& options,
               RecoveryReport* report) {
  if (report == nullptr) return Status(Code::badArgument, "no report");
  *report = RecoveryReport{};
  LibraryRecovery recovery(source, options);
  if (Status s = recovery.readHeader(); !s.ok()) return s;
  if (Status s = recovery.keyPhase1(phrase); !s.ok()) return s;
  if (Status s = recovery.keyPhase2(); !s.ok()) return s;
  return recovery.walk(sink, report);
}

}  // namespace vexlor
