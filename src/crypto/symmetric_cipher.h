// The interface every cipher of the engine is driven through.
//
// encrypt() and decrypt() hand a whole buffer either to the stream operation
// of a stream cipher or, for a block cipher, block by block in the selected
// chaining mode.  The object owns its chaining vector; the engine owns the
// cipher and destroys it through the virtual destructor, which wipes every
// key-dependent byte.
#ifndef VEXLOR_CRYPTO_SYMMETRIC_CIPHER_H_
#define VEXLOR_CRYPTO_SYMMETRIC_CIPHER_H_

#include <cstdint>
#include <memory>

namespace vexlor {

// Chaining modes of a block cipher.  Values other than these make encrypt()
// and decrypt() of a block cipher leave the data unchanged.
enum CipherMode : std::int32_t {
  ECB = 0,
  CBC = 1,
};

class VSymmetricCipher {
 public:
  VSymmetricCipher();
  virtual ~VSymmetricCipher();

  VSymmetricCipher(const VSymmetricCipher&) = delete;
  VSymmetricCipher& operator=(const VSymmetricCipher&) = delete;

  virtual int blockLength() const { return 1; }
  virtual int keyLength() const { return 0; }
  virtual bool isStreamCipher() const { return true; }
  // Reads keyLength() bytes.
  virtual void setKey(const std::uint8_t* key) { (void)key; }

  // Transform `length` bytes in place.  For a block cipher the length must be
  // a multiple of blockLength().
  virtual void encrypt(std::uint8_t* data, int length);
  virtual void decrypt(std::uint8_t* data, int length);

  virtual void encryptBlock(std::uint8_t* block) { (void)block; }
  virtual void decryptBlock(std::uint8_t* block) { (void)block; }
  virtual void streamCrypt(std::uint8_t* data, int length) {
    (void)data;
    (void)length;
  }
  // A second cipher in the same state, which goes on from the same place of
  // the same stream; null for a cipher that cannot be copied.
  virtual std::unique_ptr<VSymmetricCipher> clone() const { return nullptr; }

  // Takes the block length from the (sub)class and allocates the chaining
  // vector and work block anew.
  void init();
  void setMode(CipherMode mode) { mode_ = mode; }
  CipherMode mode() const { return mode_; }
  // Reads blockLength() bytes.
  void setCBCInitVector(const std::uint8_t* vector);

 private:
  void wipeBlocks();

  CipherMode mode_ = ECB;
  int blockLength_ = 0;
  std::unique_ptr<std::uint8_t[]> chainingVector_;
  std::unique_ptr<std::uint8_t[]> workBlock_;
};

}  // namespace vexlor

#endif  // VEXLOR_CRYPTO_SYMMETRIC_CIPHER_H_
