// The encryption branch of process(): file header, VRND record, data blocks
// (pipelined_run.cc).  A digest run takes it too, as a function that
// writes nothing, and goes straight to the digests (digest_run.cc).
#include <cstring>
#include <string>

#include "cli/run_state.h"
#include "cli/vexlor.h"
#include "crypto/secure_zero.h"
#include "platform/printable.h"
#include "stream/data_block.h"
#include "stream/file_header.h"
#include "stream/result_code.h"
#include "stream/run_log.h"
#include "stream/vrnd_record.h"

namespace vexlor {

// A file must give exactly the size the scan took, so a file that changes
// on the way is noticed; a stream ends where it ends, and reading one chunk
// ahead tells whether this one is the last.  An empty input file is one
// block of no bytes.  The verdict comes without its message, so that the
// record loop can deliver the records before this one first.
int Vexlor::chunkFault(long long* total, std::int32_t n, bool* last) {
  if (records.source->failed()) return chunkReadError;
  const bool emptyFile = records.sizeKnown && records.infileSize == 0 && *total == 0;
  if (n <= 0 && records.sizeKnown && !emptyFile) return chunkIncomplete;
  const std::int32_t got = n > 0 ? n : 0;
  *total += got;
  if (!records.sizeKnown) {
    *last = got < kChunkLength || records.source->atEnd();
    return records.source->failed() ? chunkReadError : chunkSound;
  }
  if (*total > records.infileSize) return chunkGrew;
  *last = *total == records.infileSize;
  return chunkSound;
}

int Vexlor::reportChunkFault(int fault) {
  if (fault == chunkSound) return 0;
  const std::string name = printableName(names.infile.fullname);
  switch (fault) {
    case chunkReadError: {
      const int error = records.source->error();
      say(settings, "error: can't read the input file %s%s%s\n", name.c_str(),
          error != 0 ? ": " : "", error != 0 ? std::strerror(error) : "");
      return 1;
    }
    case chunkIncomplete:
      say(settings, "error: input file incomplete, size may have changed unexpectedly\n");
      return 1;
    default:
      say(settings, "error: input file %s grew while it was read\n", name.c_str());
      return resultInputGrew;
  }
}

int Vexlor::checkChunk(RunState& run, std::int32_t n, bool* last) {
  return reportChunkFault(chunkFault(&run.total, n, last));
}

int Vexlor::encryptBranch(RunState& run) {
  if (!writesOutput(settings.function)) return hashInput(run);
  // Readers accept header bodies of at most 30004 bytes.
  const std::string storedExt = settings.shortNames ? names.infile.ext : std::string();
  if (12 + header.saltLen + static_cast<int>(storedExt.size()) > kMaxHeaderLength) {
    say(settings, "error: the file name extension is too long to be stored\n");
    return 1;
  }
  if (createOutput() != 0) return 1;

  putFileHeader(records, header, settings.algorithm, settings.keyIterations, storedExt);
  if (writeBuffer() != 0) return 1;

  // The VRND record: the phase-2 key material under the phase-1 key.
  std::uint8_t material[kPhase2MaterialLength];
  rg()->getRandomData(material, sizeof material);
  const int flushed = writeVrndRecord(records, cipher(), material);
  const int keyed = flushed == 0 ? setPhase2Keys(material, sizeof material) : 0;
  secureZero(material, sizeof material);
  if (flushed != 0 || keyed != 0) return 1;

  return sealRecords(run);
}

}  // namespace vexlor
