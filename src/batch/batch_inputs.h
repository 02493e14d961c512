// The inputs of a run over many names (-m): every name in command-line
// order, folders walked under -r, each file once.  Nothing is opened or
// written here; the names are only looked at (stat, lstat, the listing of a
// folder), so that the plan and the report know every input before the
// first file is run.
#ifndef VEXLOR_BATCH_BATCH_INPUTS_H_
#define VEXLOR_BATCH_BATCH_INPUTS_H_

#include <cstdint>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/batch_options.h"
#include "platform/env.h"
#include "stream/function.h"

namespace vexlor {

// What becomes of an input before it is run.
enum class Verdict : std::uint8_t {
  run,      // to be run
  failed,   // cannot be run as asked (not found, a folder without -r, ...): a failure of the run
  refused,  // the names forbid it (a shared target, another input as the target, an existing
            // target without -f): a failure of the run, and nothing is written for it
  skipped,  // not run and no failure: the same file as an earlier input, or a link to a
            // folder or a file that is no regular file met by the walk
};

using FileId = std::pair<std::uint64_t, std::uint64_t>;  // device, inode

// The inputs of a run and, once it is planned, what becomes of each, kept
// as compactly as a run over many files needs: every name, and every
// planned target, once in one block of bytes; per input its verdict and
// function; the reasons only for the inputs not run.
class InputList {
 public:
  std::size_t size() const { return verdicts_.size(); }
  // As given, or as the walk found it ("given/entry").
  std::string_view name(std::size_t i) const { return entry(names_, nameEnds_, i); }
  Verdict verdict(std::size_t i) const { return verdicts_[i]; }
  // Why the input is not run, names escaped; empty for an input to run.
  const std::string& reason(std::size_t i) const;
  // Planned: the output's path (empty for tests and digests and for an
  // input that failed before its target was known) and the function as
  // the input scan completed it.
  std::string_view target(std::size_t i) const;
  Function function(std::size_t i) const;

  void add(std::string_view name, Verdict verdict = Verdict::run, std::string reason = {});
  void judge(std::size_t i, Verdict verdict, std::string reason);
  // The plan of the next input in order: the plan goes through them once.
  void addPlan(Function function, std::string_view target);
  void reserve(std::size_t inputs, std::size_t nameBytes);
  void reservePlans() {
    targetEnds_.reserve(size());
    functions_.reserve(size());
  }
  // Gives back the slack of the lists' growth: they live for the whole run.
  void shrink();

 private:
  static std::string_view entry(const std::string& bytes, const std::vector<std::uint64_t>& ends, std::size_t i);

  std::string names_;  // every name, each followed by a NUL
  std::vector<std::uint64_t> nameEnds_;
  std::string targets_;
  std::vector<std::uint64_t> targetEnds_;
  std::vector<Verdict> verdicts_;
  std::vector<Function> functions_;
  std::map<std::size_t, std::string> reasons_;
};

// The inputs and, of each, the file it leads to (symbolic links followed),
// {0, 0} for an input not to run.
struct WalkedInputs {
  InputList inputs;
  std::vector<FileId> files;
};

// The inputs `batch.names` stand for, in order: a regular file (or a link to
// one) is an input; with batch.recurse a folder is walked depth-first, its
// entries in byte order of their names, links to folders not followed and
// links to files taken as files.  A file met a second time under any name
// (a duplicate, a hard link, a link to it) is skipped with the first name as
// the reason.
WalkedInputs expandInputs(Env& env, const BatchOptions& batch);

}  // namespace vexlor

#endif  // VEXLOR_BATCH_BATCH_INPUTS_H_
