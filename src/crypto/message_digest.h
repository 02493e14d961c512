// Incremental message digest with a non-final digest().
//
// VMessageDigest does the buffering and byte counting for a block-oriented
// hash; a subclass supplies the compression function, the padding and a
// save/restore of its chaining state.  What sets this family apart is that
// digest() does not end the computation: it returns the digest of everything
// fed so far and leaves the object exactly as it was, so feeding may go on and
// a later digest() covers the longer message.  The random generator and the
// key derivation rely on this.
//
// Objects own no heap memory.  Destruction wipes all buffered input, chaining
// state and output, since digests of key material pass through them.
#ifndef VEXLOR_CRYPTO_MESSAGE_DIGEST_H_
#define VEXLOR_CRYPTO_MESSAGE_DIGEST_H_

#include <cstddef>
#include <cstdint>

namespace vexlor {

class VMessageDigest {
 public:
  VMessageDigest();
  virtual ~VMessageDigest();

  VMessageDigest(const VMessageDigest&) = delete;
  VMessageDigest& operator=(const VMessageDigest&) = delete;

  virtual int digestLength() const { return 0; }
  virtual int bufferLength() const { return 1; }

  // Starts an empty message.  Nothing in the program resets after
  // construction; a fresh message takes a fresh object.
  virtual void reset();

  // Takes the block and digest lengths from the (sub)class and resets.
  // A subclass constructor must call it once the object has its final type.
  void init();

  void update(std::uint8_t byte);
  // Feeds `length` bytes (0 or more).  Same result as feeding them one by one.
  void update(const void* data, int length);

  // Digest of everything fed since the last reset.  The computation goes on.
  // The pointer stays valid for the object's life; its contents are replaced
  // by the next call.
  const std::uint8_t* digest();

 protected:
  friend struct DigestInternals;  // the fused loops advance the count

  // Appends the padding through update(byte) and writes the digest output.
  virtual void generateDigest() {}
  // Compresses the full block buffer.
  virtual void transform() {}
  // Compresses `count` whole blocks read straight from `blocks`.  The default
  // copies each into the block buffer and calls transform().
  virtual void transformBlocks(const std::uint8_t* blocks, std::size_t count);
  // Save and restore the chaining state and the block buffer around the
  // padding that digest() runs.
  virtual void save() {}
  virtual void restore() {}

  std::uint32_t countHigh_ = 0;  // 64-bit byte count, high word
  std::uint32_t countLow_ = 0;   // and low word
  int fill_ = 0;                 // bytes waiting in the block buffer
  std::uint8_t* block_ = nullptr;
  int blockLength_ = 0;
  std::uint8_t* digestOut_ = nullptr;
  int digestLength_ = 0;
  std::uint8_t blockBuffer_[100] = {};
  std::uint8_t digestOutput_[100] = {};
};

}  // namespace vexlor

#endif  // VEXLOR_CRYPTO_MESSAGE_DIGEST_H_
