// The container's bytes from the first one not yet handled, read ahead as
// far as a decision of recovery needs.  Wiped when given back.
#ifndef VEXLOR_RECOVERY_RECOVERY_INPUT_H_
#define VEXLOR_RECOVERY_RECOVERY_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream/records.h"

namespace vexlor {

class RecoveryInput {
 public:
  explicit RecoveryInput(RecordSource& source) : source_(source) {}
  ~RecoveryInput();
  RecoveryInput(const RecoveryInput&) = delete;
  RecoveryInput& operator=(const RecoveryInput&) = delete;

  // How many of the `length` bytes from `at` there are, reading them if
  // need be: fewer only at the end of the input.
  std::int64_t have(std::int64_t at, std::int64_t length);
  const std::uint8_t* at(std::int64_t offset) const {
    return bytes_.data() + skip_ + static_cast<std::size_t>(offset - start_);
  }
  // Whether the `length` bytes from `offset` are there and are `text`.
  bool holds(std::int64_t offset, const std::uint8_t* text, int length);
  // Where what was read ends: once have() came up short, the input's end.
  std::int64_t end() const { return start_ + static_cast<std::int64_t>(bytes_.size() - skip_); }
  // Gives back the bytes before `offset`.
  void release(std::int64_t offset);

 private:
  void fill(std::int64_t wanted);

  RecordSource& source_;
  std::vector<std::uint8_t> bytes_;
  std::size_t skip_ = 0;     // released bytes at the front of bytes_
  std::int64_t start_ = 0;   // container offset of bytes_[skip_]
  bool ended_ = false;
};

}  // namespace vexlor

#endif  // VEXLOR_RECOVERY_RECOVERY_INPUT_H_
