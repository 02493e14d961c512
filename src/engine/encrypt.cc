// The encryption branch of process(): file header, VRND record, data blocks.
// A digest run goes through it too, with testMode set: nothing is written,
// and the chunks feed the running digests instead of data blocks.
#include <cstdio>
#include <cstring>

#include "crypto/dual_digest.h"
#include "crypto/secure_zero.h"
#include "engine/data_block.h"
#include "engine/file_header.h"
#include "engine/result_code.h"
#include "engine/run_state.h"
#include "engine/vexlor.h"
#include "engine/vrnd_record.h"

namespace vexlor {
namespace {

void hashChunk(RunState& run, const std::uint8_t* data, int n, int hashKind) {
  // -cs prints only the SHA-1; feeding MD5 as well would triple its time.
  if (hashKind == hashSha1) {
    run.sha1.update(data, n);
  } else {
    updateBoth(run.md5, run.sha1, data, n);
  }
}

}  // namespace

int Vexlor::encryptBranch(RunState& run) {
  const bool writing = settings.testMode == noTest;
  // Readers accept header bodies of at most 30004 bytes.
  const std::string storedExt = settings.shortNames ? names.infile.ext : std::string();
  if (12 + header.saltLen + static_cast<int>(storedExt.size()) > kMaxHeaderLength) {
    std::puts("error: the file name extension is too long to be stored");
    return 1;
  }
  if (createOutput() != 0) return 1;

  putFileHeader(records, header, settings.algorithm, settings.keyIterations, storedExt);
  if (writeBuffer() != 0) return 1;

  // The VRND record: the phase-2 key material under the phase-1 key.
  std::uint8_t material[kPhase2MaterialLength];
  rg()->getRandomData(material, sizeof material);
  const int flushed = writeVrndRecord(records, writing ? cipher() : nullptr, material);
  const int keyed = flushed == 0 && writing ? setPhase2Keys(material, sizeof material) : 0;
  secureZero(material, sizeof material);
  if (flushed != 0 || keyed != 0) return 1;

  // Data blocks, one per chunk of input; the phase-2 keystream runs on.
  for (bool last = false; !last;) {
    std::memset(records.inBuf, 0, sizeof records.inBuf);
    const std::int32_t n = readBuffer(kChunkLength, 0);
    if (n <= 0) {
      std::puts("error: input file incomplete, size may have changed unexpectedly");
      return 1;
    }
    log("process %d bytes", n);
    run.total += n;
    if (run.total > records.infileSize) return resultInputGrew;
    last = run.total == records.infileSize;
    if (writing) {
      if (writeDataBlock(records, *cipher(), *rg(), n, last, settings) != 0) return 1;
    } else {
      hashChunk(run, records.inBuf, n, settings.hashKind);
    }
    reportProgress(run);
  }
  return 0;
}

}  // namespace vexlor
