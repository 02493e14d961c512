#include "crypto/crypto_paths.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace vexlor {
namespace {

CryptoPaths detect() {
  CryptoPaths p;
#if !defined(VEXLOR_PORTABLE_CRYPTO) && defined(__x86_64__)
  // Leaf 1 ECX: SSSE3 (bit 9) and SSE4.1 (bit 19), which the shuffles around
  // the SHA instructions need; leaf 7 EBX bit 29: the SHA extensions.
  unsigned a = 0, b = 0, c = 0, d = 0;
  const bool leaf1 = __get_cpuid(1, &a, &b, &c, &d) != 0;
  const bool sse = leaf1 && (c >> 9 & 1) != 0 && (c >> 19 & 1) != 0;
  const bool leaf7 = __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0;
  p.shaExtensions = sse && leaf7 && (b >> 29 & 1) != 0;
  p.fusedLoops = p.shaExtensions;  // the loops interleave SHA-NI rounds
  p.vectorMix = true;              // SSE2 is part of x86-64
#endif
  return p;
}

// A thread's own narrower choice; null: the available paths.
thread_local const CryptoPaths* narrowed = nullptr;
thread_local CryptoPaths narrowedPaths;

}  // namespace

const CryptoPaths& availableCryptoPaths() {
  // Initialised once, thread-safely, and never written after.
  static const CryptoPaths best = detect();
  return best;
}

const CryptoPaths& cryptoPaths() { return narrowed != nullptr ? *narrowed : availableCryptoPaths(); }

CryptoPaths selectCryptoPaths(CryptoPaths wanted) {
  const CryptoPaths& best = availableCryptoPaths();
  const CryptoPaths previous = cryptoPaths();
  narrowedPaths.shaExtensions = wanted.shaExtensions && best.shaExtensions;
  narrowedPaths.fusedLoops = wanted.fusedLoops && best.fusedLoops;
  narrowedPaths.vectorMix = wanted.vectorMix && best.vectorMix;
  narrowed = &narrowedPaths;
  return previous;
}

}  // namespace vexlor
