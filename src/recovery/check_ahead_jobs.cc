// The blocks checked ahead on the workers: guessed where the one before
// each ends, taken back in order, and dropped at the first that fails.
#include <cstring>

#include "crypto/record_kernels.h"
#include "format/layout.h"
#include "recovery/recovery.h"
#include "recovery/walk_constants.h"

namespace vexlor {

using namespace walk;

// A block that lies where the one before it ends, whole, is checked by a
// worker at the place that follows the last one: the job holds copies of its
// stored bytes and keystream, since the input and the window move as they
// grow.  Guessing stops at the first block that does not look like one; the
// keystream drawn for a guess that failed stays in the window, where the
// search for that block's place finds it.  A worker that runs the cipher
// starts only in step with it; the keystream it runs through is put in the
// window as each job comes back.
void Recovery::guessAhead(std::int64_t pos) {
  if (ahead_->empty()) {
    if (ahead_->runsCipher() && stream_->end() != streamNext_) return;
    guessAt_ = pos;
    guessPlain_ = plainNext_;
    guessStream_ = streamNext_;
  }
  while (ahead_->inFlight() < guessDepth_) {
    CheckAhead::Job* job = ahead_->vacant();
    if (job == nullptr) return;
    const StatedBlock stated = statedAt(guessAt_);
    if (!stated.whole) return;
    const int n = stated.n;
    const int e = encipheredLength(n);
    const std::int64_t size = stated.size;
    if (!ahead_->runsCipher()) {
      const std::uint8_t* key = stream_->at(guessStream_, e);
      if (key == nullptr) return;
      std::memcpy(job->keystream, key, static_cast<std::size_t>(e));
    }
    std::memcpy(job->block, in_->at(guessAt_), static_cast<std::size_t>(size));
    job->n = n;
    job->e = e;
    job->at = guessAt_;
    job->plain = guessPlain_;
    job->stream = guessStream_;
    ahead_->submit();
    guessAt_ += size;
    guessPlain_ += n;
    guessStream_ += e;
  }
}

void Recovery::takeKeystream(const CheckAhead::Job& job) {
  if (!ahead_->runsCipher()) return;
  stream_->absorb(in_->at(job.at) + kBlockDataOffset, job.block + kBlockDataOffset, job.e);
}

void Recovery::dropGuesses() {
  ahead_->retire();
  ahead_->dropUntaken();
  while (const CheckAhead::Job* job = ahead_->oldest()) {
    takeKeystream(*job);
    ahead_->retire();
  }
}

int Recovery::takeChecked(std::int64_t pos, std::int64_t* size) {
  CheckAhead::Job* job = ahead_->oldest();
  if (job == nullptr) return -1;
  takeKeystream(*job);
  bool verified = job->check == BlockCheck::ok && job->at == pos && job->plain == plainNext_ &&
                  job->stream == streamNext_;
  if (verified && ahead_->runsCipher()) {
    verified = checkInnerHash(job->block, job->n, job->e) == BlockCheck::ok;
  }
  if (!verified) {
    // Damage seldom comes alone: the blocks guessed behind this one would
    // mostly be checked for nothing.
    dropGuesses();
    guessDepth_ = 0;
    return -1;
  }
  // Exactly what the walk decides for a block that verifies in step.
  *size = storedBlockLength(job->e);
  if (const int r = accept(Place{plainNext_, streamNext_, job->n, false}, pos, *size, job->block)) {
    return r;
  }
  ahead_->retire();
  return 0;
}

void Recovery::startThreads(VSymmetricCipher& cipher, int workers) {
  // With two workers or more the keystream gets a thread of its own; one
  // worker runs the cipher itself, which costs less than a third thread on
  // two CPUs.
  if (workers >= 2) {
    ahead_ = CheckAhead::start(workers);
    if (ahead_) keystream_ = KeystreamAhead::start(cipher);
  } else if (workers == 1) {
    ahead_ = CheckAhead::start(1, &cipher);
  }
  if (keystream_) {
    stream_ = std::make_unique<KeystreamWindow>(*keystream_);
  } else {
    stream_ = std::make_unique<KeystreamWindow>(cipher);
  }
}

}  // namespace vexlor
