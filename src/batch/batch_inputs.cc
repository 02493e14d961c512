#include "batch/batch_inputs.h"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/printable.h"

namespace vexlor {
namespace {

using Identity = std::pair<std::uint64_t, std::uint64_t>;  // device, inode

BatchInput judged(const std::string& name, Verdict verdict, const std::string& reason) {
  BatchInput input;
  input.name = name;
  input.verdict = verdict;
  input.reason = reason;
  return input;
}

BatchInput fileInput(const std::string& name, const FileInfo& info) {
  BatchInput input;
  input.name = name;
  input.device = info.device;
  input.inode = info.inode;
  return input;
}

// The single run's words for a name that cannot be examined.
std::string unreadableReason(const std::string& name, int error) {
  if (error == ENOENT) return "input file " + printableName(name) + " not found";
  return "can't open input file " + printableName(name) + ": " + std::strerror(error);
}

class Walk {
 public:
  Walk(Env& env, bool recurse) : env_(env), recurse_(recurse) {}

  // A name from the command line.
  void takeNamed(const std::string& name) {
    FileInfo info;
    if (!env_.fileInfo(name, &info, true)) {
      const int error = errno;
      // A link that leads nowhere is found by lstat; it is an input that
      // cannot be opened, as in a single run.
      inputs_.push_back(judged(name, Verdict::failed, unreadableReason(name, error)));
      return;
    }
    if (info.directory) {
      takeNamedFolder(name);
      return;
    }
    if (!info.regular) {
      const std::string reason = "input file " + printableName(name) + " is not a regular file";
      inputs_.push_back(judged(name, Verdict::failed, reason));
      return;
    }
    takeFile(name, info);
  }

  void expect(std::size_t names) { inputs_.reserve(names); }

  // Without the slack of its growth: the list lives on beside the plan.
  std::vector<BatchInput> take() {
    skipFilesMetAgain();
    inputs_.shrink_to_fit();
    return std::move(inputs_);
  }

 private:
  void takeNamedFolder(const std::string& name) {
    const std::string shown = printableName(name);
    if (!recurse_) {
      inputs_.push_back(judged(name, Verdict::failed, "input file " + shown + " is a directory; -r walks it"));
      return;
    }
    // The walk follows no link to a folder, the first one included: named
    // or met, a link may lead anywhere, back up the tree as well.
    FileInfo own;
    if (env_.fileInfo(name, &own, false) && own.symlink) {
      inputs_.push_back(
          judged(name, Verdict::failed, shown + " is a symbolic link to a folder; -r follows no links"));
      return;
    }
    walkFolder(name);
  }

  void walkFolder(const std::string& folder) {
    std::vector<std::string> entries;
    if (!env_.listFolder(folder, &entries)) {
      const int error = errno;
      inputs_.push_back(judged(folder, Verdict::failed,
                               "can't read folder " + printableName(folder) + ": " + std::strerror(error)));
      return;
    }
    // std::string compares its bytes as unsigned char: the order does not
    // depend on the locale or on the order the system lists them in.
    std::sort(entries.begin(), entries.end());
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    for (const std::string& entry : entries) takeWalked(prefix + entry);
  }

  void takeWalked(const std::string& name) {
    FileInfo own;
    if (!env_.fileInfo(name, &own, false)) {
      // Gone since the listing.
      inputs_.push_back(judged(name, Verdict::failed, unreadableReason(name, errno)));
      return;
    }
    if (own.directory) {
      walkFolder(name);
      return;
    }
    FileInfo info = own;
    if (own.symlink && !env_.fileInfo(name, &info, true)) {
      inputs_.push_back(judged(name, Verdict::failed, unreadableReason(name, errno)));
      return;
    }
    const std::string shown = printableName(name);
    if (info.directory) {
      inputs_.push_back(judged(name, Verdict::skipped, shown + " is a symbolic link to a folder, not followed"));
    } else if (!info.regular) {
      // Opening a FIFO would wait for a writer; a device has no end.
      inputs_.push_back(judged(name, Verdict::skipped, shown + " is not a regular file"));
    } else {
      takeFile(name, info);
    }
  }

  void takeFile(const std::string& name, const FileInfo& info) { inputs_.push_back(fileInput(name, info)); }

  // Each file runs under the first name it was met by; the files are
  // matched once the walk is over, by a sorted list of small entries rather
  // than a map of names that grows with every file.
  void skipFilesMetAgain() {
    std::vector<std::pair<Identity, std::size_t>> files;  // a file, the place of one of its names
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
      if (inputs_[i].verdict == Verdict::run) files.emplace_back(Identity{inputs_[i].device, inputs_[i].inode}, i);
    }
    std::sort(files.begin(), files.end());
    std::size_t first = 0;  // the entry of the first name of the file at hand
    for (std::size_t k = 1; k < files.size(); ++k) {
      if (files[k].first != files[first].first) {
        first = k;
        continue;
      }
      BatchInput& again = inputs_[files[k].second];
      again.verdict = Verdict::skipped;
      again.reason = "the same file as " + printableName(inputs_[files[first].second].name);
    }
  }

  Env& env_;
  const bool recurse_;
  std::vector<BatchInput> inputs_;
};

}  // namespace

std::vector<BatchInput> expandInputs(Env& env, const BatchOptions& batch) {
  Walk walk(env, batch.recurse);
  walk.expect(batch.names.size());
  for (const std::string& name : batch.names) walk.takeNamed(name);
  return walk.take();
}

}  // namespace vexlor
