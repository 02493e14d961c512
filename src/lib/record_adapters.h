// The caller's Source and Sink as the record ends the engine's parts read
// from and write to (RecordSource, RecordSink), for the parts that take
// those ends: recovery above all.  A failure of the caller's end is kept as
// its Status, to be returned as it was given.
#ifndef VEXLOR_LIB_RECORD_ADAPTERS_H_
#define VEXLOR_LIB_RECORD_ADAPTERS_H_

#include <cstdint>

#include "stream/records.h"
#include "vexlor/vexlor.hpp"

namespace vexlor {

// Reads the caller's Source; not owned.  A read is filled whole but at the
// end of the source, however small the pieces the source yields; after a
// failed read the source counts as ended.
class SourceRecords final : public RecordSource {
 public:
  explicit SourceRecords(Source& source) : source_(source) {}
  std::int32_t read(std::uint8_t* dest, int length) override;
  bool atEnd() override;
  bool failed() const override { return !failure_.ok(); }
  // Ok, or what the source said when it failed.
  const Status& failure() const { return failure_; }

 private:
  Source& source_;
  Status failure_;
  bool ended_ = false;
  std::uint8_t ahead_ = 0;  // a byte read by atEnd(), handed out first
  bool holdingAhead_ = false;
};

// Writes to the caller's Sink; not owned.
class SinkRecords final : public RecordSink {
 public:
  explicit SinkRecords(Sink& sink) : sink_(sink) {}
  int write(const std::uint8_t* data, int length) override;
  // Ok, or what the sink said when it failed.
  const Status& failure() const { return failure_; }

 private:
  Sink& sink_;
  Status failure_;
};

}  // namespace vexlor

#endif  // VEXLOR_LIB_RECORD_ADAPTERS_H_
