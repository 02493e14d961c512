// Copies of one crafted container with a chosen damage each: a flipped
// bit, a length field set, blocks reordered, dropped or cut off, bytes
// inserted.  The recovery tests of the program and of the library take
// their damage from here, so both meet the same containers.
#ifndef VEXLOR_TESTS_SUPPORT_DAMAGED_CONTAINER_H_
#define VEXLOR_TESTS_SUPPORT_DAMAGED_CONTAINER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/container_builder.h"
#include "support/container_layout.h"

namespace vexlor::testing {

class DamagedContainer {
 public:
  using Bytes = std::vector<std::uint8_t>;

  explicit DamagedContainer(ContainerPlan plan) : plan_(std::move(plan)), base_(buildContainer(plan_)) {}

  const Bytes& plain() const { return plan_.plain; }
  const Container& base() const { return base_; }
  const Bytes& bytes() const { return base_.bytes; }
  std::size_t vrnd() const { return base_.vrndOffset; }
  std::size_t at(int block) const { return place(block).offset; }
  std::size_t size(int block) const { return place(block).size; }
  std::size_t n(int block) const { return place(block).n; }

  Bytes flipped(std::size_t offset, std::uint8_t mask = 0x01) const {
    Bytes b = base_.bytes;
    b.at(offset) ^= mask;
    return b;
  }
  // With the length field of `block` set to `value`.
  Bytes length(int block, std::uint32_t value) const {
    Bytes b = base_.bytes;
    putU32(b, at(block) + kBlockLengthAt, value);
    return b;
  }
  Bytes block(int k) const { return Bytes(begin() + offset(at(k)), begin() + offset(at(k) + size(k))); }
  // The container with its blocks in the order given.
  Bytes blocks(const std::vector<int>& order) const {
    Bytes b(begin(), begin() + offset(at(0)));
    for (const int k : order) {
      const Bytes one = block(k);
      b.insert(b.end(), one.begin(), one.end());
    }
    return b;
  }
  // Without the bytes of blocks [from, to).
  Bytes without(int from, int to) const {
    Bytes b = base_.bytes;
    b.erase(b.begin() + offset(at(from)), b.begin() + offset(at(to)));
    return b;
  }
  Bytes inserted(std::size_t at, const Bytes& extra) const {
    Bytes b = base_.bytes;
    b.insert(b.begin() + offset(at), extra.begin(), extra.end());
    return b;
  }
  Bytes cut(std::size_t length) const { return Bytes(begin(), begin() + offset(length)); }

 private:
  const BlockPlace& place(int block) const { return base_.blocks.at(static_cast<std::size_t>(block)); }
  Bytes::const_iterator begin() const { return base_.bytes.begin(); }
  static std::ptrdiff_t offset(std::size_t at) { return static_cast<std::ptrdiff_t>(at); }

  ContainerPlan plan_;
  Container base_;
};

}  // namespace vexlor::testing

#endif  // VEXLOR_TESTS_SUPPORT_DAMAGED_CONTAINER_H_
