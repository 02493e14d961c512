// Zeroing that the optimiser may not remove, for memory that held secrets.
#ifndef VEXLOR_CRYPTO_SECURE_ZERO_H_
#define VEXLOR_CRYPTO_SECURE_ZERO_H_

#include <cstddef>

namespace vexlor {

// Overwrites `len` bytes at `p` with zeros, even when the memory is about to
// be released or never read again.
void secureZero(void* p, std::size_t len);

}  // namespace vexlor

#endif  // VEXLOR_CRYPTO_SECURE_ZERO_H_
