// Which implementation of the primitives runs.
//
// The fast paths use instructions that not every x86-64 CPU has (the SHA
// extensions) or interleave several primitives in one loop.  Each has a
// portable counterpart with exactly the same results; the choice is made once
// from what the CPU reports, a value that every thread reads and none
// changes.  It can be narrowed to the portable code by the build option
// VEXLOR_PORTABLE_CRYPTO, or for one thread at run time (the tests compare
// both paths in one process), which no other thread sees.
#ifndef VEXLOR_CRYPTO_CRYPTO_PATHS_H_
#define VEXLOR_CRYPTO_CRYPTO_PATHS_H_

namespace vexlor {

struct CryptoPaths {
  bool shaExtensions = false;  // SHA-1 through SHA-NI
  bool fusedLoops = false;     // MD5, SHA-1 (SHA-NI) and RC4 interleaved
  bool vectorMix = false;      // the key derivation's byte mixes in SSE2 lanes
};

// The paths in use on the calling thread.
const CryptoPaths& cryptoPaths();

// What this build on this CPU can offer at best: the paths of every thread
// that has not narrowed its own.
const CryptoPaths& availableCryptoPaths();

// Restricts the calling thread's paths (each flag only if available);
// returns its previous selection.  Threads it starts later use the available
// paths.  For tests.
CryptoPaths selectCryptoPaths(CryptoPaths wanted);

// Portable on the calling thread, for the duration of a scope.
class ScopedPortableCrypto {
 public:
  ScopedPortableCrypto() : saved_(selectCryptoPaths(CryptoPaths{})) {}
  ~ScopedPortableCrypto() { selectCryptoPaths(saved_); }
  ScopedPortableCrypto(const ScopedPortableCrypto&) = delete;
  ScopedPortableCrypto& operator=(const ScopedPortableCrypto&) = delete;

 private:
  CryptoPaths saved_;
};

}  // namespace vexlor

#endif  // VEXLOR_CRYPTO_CRYPTO_PATHS_H_
