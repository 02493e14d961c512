/*
 * Runs a buffer through a cipher in place. A stream cipher takes it whole; otherwise it is cut
 * into blocks, and in CBC mode the chaining vector carries the last ciphertext block into the next
 * call, so splitting a message at block boundaries gives the same bytes. Set the vector after
 * init(), which replaces it with zeros.
 */
#include "crypto/symmetric_cipher.h"

#include <cstring>

#include "crypto/secure_zero.h"

namespace vexlor {

// During base construction the virtual blockLength() resolves to this class's 1, so a subclass
// with longer blocks must call init() again.
VSymmetricCipher::VSymmetricCipher() { init(); }

VSymmetricCipher::~VSymmetricCipher() { wipeBlocks(); }

void VSymmetricCipher::wipeBlocks() {
  const auto n = static_cast<std::size_t>(blockLength_);
  if (chainingVector_) secureZero(chainingVector_.get(), n);
  if (workBlock_) secureZero(workBlock_.get(), n);
}

void VSymmetricCipher::init() {
  // Must come before blockLength_ changes, as the old buffers have the old size.
  wipeBlocks();
  blockLength_ = blockLength();
  const auto n = static_cast<std::size_t>(blockLength_);
  chainingVector_ = std::make_unique<std::uint8_t[]>(n);
  workBlock_ = std::make_unique<std::uint8_t[]>(n);
}

void VSymmetricCipher::setCBCInitVector(const std::uint8_t* vector) {
  std::memcpy(chainingVector_.get(), vector, static_cast<std::size_t>(blockLength_));
}

void VSymmetricCipher::encrypt(std::uint8_t* data, int length) {
  if (isStreamCipher()) {
    streamCrypt(data, length);
    return;
  }
  const int n = blockLength_;
  if (mode_ == ECB) {
    for (int off = 0; off < length; off += n) encryptBlock(data + off);
  } else if (mode_ == CBC) {
    std::uint8_t* v = chainingVector_.get();
    for (int off = 0; off < length; off += n) {
      std::uint8_t* block = data + off;
      for (int k = 0; k < n; ++k) block[k] ^= v[k];
      encryptBlock(block);
      std::memcpy(v, block, static_cast<std::size_t>(n));
    }
  }
}

void VSymmetricCipher::decrypt(std::uint8_t* data, int length) {
  if (isStreamCipher()) {
    streamCrypt(data, length);
    return;
  }
  const int n = blockLength_;
  if (mode_ == ECB) {
    for (int off = 0; off < length; off += n) decryptBlock(data + off);
  } else if (mode_ == CBC) {
    std::uint8_t* v = chainingVector_.get();
    std::uint8_t* work = workBlock_.get();
    for (int off = 0; off < length; off += n) {
      std::uint8_t* block = data + off;
      // decryptBlock() overwrites the ciphertext, yet the next block is chained to it, so a copy
      // is kept.
      std::memcpy(work, block, static_cast<std::size_t>(n));
      decryptBlock(block);
      for (int k = 0; k < n; ++k) block[k] ^= v[k];
      std::memcpy(v, work, static_cast<std::size_t>(n));
    }
  }
}

}  // namespace vexlor
