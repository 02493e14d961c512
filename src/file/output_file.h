// OutputFile: the file a run writes, put under its name whole or not at all.
//
// A regular file, new or replacing an old one, is written under a temporary
// name in the target's folder (".<target>-XXXXXX"), created exclusively and
// with its final permission bits from the start.  finish() syncs it, gives it
// the target name and syncs the folder; until then the target name shows
// exactly what it showed before, and a run that fails, or a signal that ends
// the program, removes the temporary file.  Only an output that may replace
// (-f, or a yes to the question) renames over the target; any other takes
// the name only if nothing holds it at that moment, so that a file another
// process put there while the run worked is never lost.  A symbolic link at
// the target name is replaced like a file, never followed: the file it
// points to is not touched.
//
// Everything else is written in place, since there is no name to replace: a
// device such as /dev/null, a FIFO, the program's own descriptors named as
// /dev/stderr, /dev/fd/N or /proc/self/fd/N, and standard output when it
// carries the data (the names of standard output are "-" by then).
//
// A file that finish() syncs is written behind: each finished stretch of
// kWriteBackStretch bytes is set on its way to the device while the run
// goes on, and the one two stretches back is waited for, so that the final
// sync waits only for the tail.  A thread of the file's own does it, from
// the first finished stretch on: a device whose queue is full holds up that
// thread, not the run, which waits only while more than
// kWriteBackStretchesAhead finished stretches wait to be handed on.  A file system that takes no
// such hint, or a system that gives no thread, leaves it all to the final
// sync.
//
// A file written under a temporary name that outgrows one gathered write
// (kGatherBytes) is written past the system's cache, where its file system
// takes that (DirectWriter): the copy into the page cache and the books of
// its pages were most of what such an output cost the CPUs the run computes
// on.  Its bytes then need no hints; where the mode is refused, the file is
// gathered and written behind as below.
//
// A file written under a temporary name also takes its blocks, of about
// 30 KiB each, gathered into writes of kGatherBytes: the system's time per
// write, not per byte, was most of what such an output cost beyond the same
// run into /dev/null.  Only there: what is written in place (a pipe, a
// terminal) goes out block by block, as it is released.  A gathered write
// that fails fails the write() or the finish() that made it, with the same
// message as a block's.
//
// Ownership: owns the open file.  Destroying an OutputFile that was not
// finished removes its temporary file.
#ifndef VEXLOR_FILE_OUTPUT_FILE_H_
#define VEXLOR_FILE_OUTPUT_FILE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"
#include "stream/records.h"

namespace vexlor {

class DirectWriter;

class OutputFile : public RecordSink {
 public:
  // Whether finish() may replace a target that exists by then.
  enum class Replace { never, allowed };
  // Large enough that a hint costs nothing beside the bytes it covers,
  // small enough that the final sync finds little left.
  static constexpr std::int64_t kWriteBackStretch = std::int64_t{8} << 20;
  // How many finished stretches may wait for their write-back to start.
  static constexpr std::int64_t kWriteBackStretchesAhead = 4;
  static constexpr int kGatherBytes = 256 * 1024;

  // Opens the output for `target`.  A new file gets `inputMode` (permission
  // bits) under the umask, and when it replaces a regular file no wider bits
  // than that file has.  Null when the output cannot be had (a folder at the
  // name, a temporary file that cannot be created, a device that cannot be
  // opened); errno says why.  Prints nothing.  Every file operation goes
  // through `env`, which must outlive the object.
  static std::unique_ptr<OutputFile> open(Env& env, const std::string& target, unsigned inputMode,
                                          Replace replace = Replace::never);
  // Whether open() and finish() can have `target` and the temporary name
  // beside it within the system's limits: a name no longer than its folder
  // allows, a path shorter than PATH_MAX.  A name written in place that
  // exists fits.
  static bool nameFits(Env& env, const std::string& target);
  // Standard output, already open as `out`: written in place under the name
  // "-", nothing to rename.
  static std::unique_ptr<OutputFile> standardOutput(Env& env, std::unique_ptr<WritableFile> out);
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Takes all bytes, or fails with resultFailed; after a failure every
  // further write fails.
  int write(const std::uint8_t* data, int length) override;
  // Makes what was written durable under the target name: sync, close,
  // rename, sync of the folder (in place: close).  0, or resultFailed after
  // its message ("<target> exists; -f replaces it" when the target may not
  // be replaced and something holds the name now); the target is then as it
  // was, unless only the sync of the folder failed.
  int finish() override;
  // Removes the temporary file and leaves the target as it was (in place:
  // closes the output).
  void discard();
  // Where finish() tells why it failed: the run's settings (their
  // reporter); not owned.  Until this is called nobody is told.
  void tellTo(const RunOptions* settings) { settings_ = settings; }

  const std::string& target() const { return target_; }
  // Empty when written in place.
  const std::string& temporaryName() const { return temporary_; }
  bool inPlace() const { return temporary_.empty(); }
  // A write failed: the output refused bytes, whatever they were.
  bool writeFailed() const { return failed_; }

 private:
  OutputFile(Env& env, std::unique_ptr<WritableFile> file, std::string target, std::string temporary,
             Replace replace);
  int commit();
  // Hands `length` bytes to the file; resultFailed (errno set) when it
  // refuses them.
  int append(const std::uint8_t* data, int length);
  int writeGathered();
  int takeDirectWrites();
  int writeDirect(const std::uint8_t* data, int length);
  void wipeGathered();
  const RunOptions& told() const;
  bool takeTargetName();
  bool takeFreeTargetName();
  class WriteBehind;
  void writeBehind();
  void stopWritingBehind(bool handOnTheRest);

  Env& env_;
  std::unique_ptr<WritableFile> file_;
  std::string target_;
  std::string temporary_;
  Replace replace_;
  // Where the temporary name waits for a signal's removal; -1: nowhere.
  int removalSlot_ = -1;
  bool failed_ = false;
  bool done_ = false;  // finished or discarded
  std::int64_t written_ = 0;  // bytes handed to the file
  // Bytes gathered for the next write (the plain text of a decryption
  // among them); wiped when the output is done.
  std::unique_ptr<std::uint8_t[]> gathered_;
  int gatheredLength_ = 0;
  int gatheredMost_ = 0;  // the most it held: what was ever written there
  // Null unless the file is written past the system's cache; tried once.
  std::unique_ptr<DirectWriter> direct_;
  bool directTried_ = false;
  // Null until the first stretch is finished, and once writing behind has
  // stopped or could not start.
  std::unique_ptr<WriteBehind> behind_;
  bool writingBehind_ = true;
  std::int64_t stretchesTold_ = 0;  // finished stretches the thread was told of
  const RunOptions* settings_ = nullptr;
};

}  // namespace vexlor

#endif  // VEXLOR_FILE_OUTPUT_FILE_H_
