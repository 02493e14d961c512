#include "batch/batch_inputs.h"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/printable.h"

namespace vexlor {
namespace {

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
      judge(name, Verdict::failed, unreadableReason(name, error));
      return;
    }
    if (info.directory) {
      takeNamedFolder(name);
      return;
    }
    if (!info.regular) {
      const std::string reason = "input file " + printableName(name) + " is not a regular file";
      judge(name, Verdict::failed, reason);
      return;
    }
    takeFile(name, info);
  }

  // Every name is an input at least.
  void expect(const std::vector<std::string>& names) {
    std::size_t bytes = 0;
    for (const std::string& name : names) bytes += name.size() + 1;
    walked_.inputs.reserve(names.size(), bytes);
    walked_.files.reserve(names.size());
  }

  WalkedInputs take() {
    skipFilesMetAgain();
    walked_.inputs.shrink();
    walked_.files.shrink_to_fit();
    return std::move(walked_);
  }

 private:
  void takeNamedFolder(const std::string& name) {
    const std::string shown = printableName(name);
    if (!recurse_) {
      judge(name, Verdict::failed, "input file " + shown + " is a directory; -r walks it");
      return;
    }
    // The walk follows no link to a folder, the first one included: named
    // or met, a link may lead anywhere, back up the tree as well.
    FileInfo own;
    if (env_.fileInfo(name, &own, false) && own.symlink) {
      judge(name, Verdict::failed, shown + " is a symbolic link to a folder; -r follows no links");
      return;
    }
    walkFolder(name);
  }

  void walkFolder(const std::string& folder) {
    std::vector<std::string> entries;
    if (!env_.listFolder(folder, &entries)) {
      const int error = errno;
      judge(folder, Verdict::failed, "can't read folder " + printableName(folder) + ": " + std::strerror(error));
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
      judge(name, Verdict::failed, unreadableReason(name, errno));
      return;
    }
    if (own.directory) {
      walkFolder(name);
      return;
    }
    FileInfo info = own;
    if (own.symlink && !env_.fileInfo(name, &info, true)) {
      judge(name, Verdict::failed, unreadableReason(name, errno));
      return;
    }
    const std::string shown = printableName(name);
    if (info.directory) {
      judge(name, Verdict::skipped, shown + " is a symbolic link to a folder, not followed");
    } else if (!info.regular) {
      // Opening a FIFO would wait for a writer; a device has no end.
      judge(name, Verdict::skipped, shown + " is not a regular file");
    } else {
      takeFile(name, info);
    }
  }

  void takeFile(const std::string& name, const FileInfo& info) {
    walked_.inputs.add(name);
    walked_.files.emplace_back(info.device, info.inode);
  }
  void judge(const std::string& name, Verdict verdict, std::string reason) {
    walked_.inputs.add(name, verdict, std::move(reason));
    walked_.files.emplace_back(0, 0);
  }

  // Each file runs under the first name it was met by; the files are
  // matched once the walk is over, by a sorted list of small entries rather
  // than a map of names that grows with every file.
  void skipFilesMetAgain() {
    InputList& inputs = walked_.inputs;
    std::vector<std::pair<FileId, std::size_t>> files;  // a file, the place of one of its names
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (inputs.verdict(i) == Verdict::run) files.emplace_back(walked_.files[i], i);
    }
    std::sort(files.begin(), files.end());
    std::size_t first = 0;  // the entry of the first name of the file at hand
    for (std::size_t k = 1; k < files.size(); ++k) {
      if (files[k].first != files[first].first) {
        first = k;
        continue;
      }
      const std::size_t again = files[k].second;
      const std::string firstName(inputs.name(files[first].second));
      inputs.judge(again, Verdict::skipped, "the same file as " + printableName(firstName));
      walked_.files[again] = FileId{0, 0};
    }
  }

  Env& env_;
  const bool recurse_;
  WalkedInputs walked_;
};

}  // namespace

const std::string& InputList::reason(std::size_t i) const {
  static const std::string kNone;
  const auto found = reasons_.find(i);
  return found == reasons_.end() ? kNone : found->second;
}

std::string_view InputList::target(std::size_t i) const {
  return i < targetEnds_.size() ? entry(targets_, targetEnds_, i) : std::string_view();
}

Function InputList::function(std::size_t i) const {
  return i < functions_.size() ? functions_[i] : Function::chosenByScan;
}

void InputList::add(std::string_view name, Verdict verdict, std::string reason) {
  names_.append(name);
  names_.push_back('\0');
  nameEnds_.push_back(names_.size());
  verdicts_.push_back(verdict);
  if (!reason.empty()) reasons_[verdicts_.size() - 1] = std::move(reason);
}

void InputList::judge(std::size_t i, Verdict verdict, std::string reason) {
  verdicts_[i] = verdict;
  if (reason.empty()) {
    reasons_.erase(i);
  } else {
    reasons_[i] = std::move(reason);
  }
}

void InputList::addPlan(Function function, std::string_view target) {
  targets_.append(target);
  targets_.push_back('\0');
  targetEnds_.push_back(targets_.size());
  functions_.push_back(function);
}

void InputList::reserve(std::size_t inputs, std::size_t nameBytes) {
  names_.reserve(nameBytes);
  nameEnds_.reserve(inputs);
  verdicts_.reserve(inputs);
}

void InputList::shrink() {
  names_.shrink_to_fit();
  nameEnds_.shrink_to_fit();
  targets_.shrink_to_fit();
  targetEnds_.shrink_to_fit();
  verdicts_.shrink_to_fit();
  functions_.shrink_to_fit();
}

// Each entry ends in a NUL that the view leaves out.
std::string_view InputList::entry(const std::string& bytes, const std::vector<std::uint64_t>& ends, std::size_t i) {
  const std::size_t start = i == 0 ? 0 : static_cast<std::size_t>(ends[i - 1]);
  return std::string_view(bytes).substr(start, static_cast<std::size_t>(ends[i]) - start - 1);
}

WalkedInputs expandInputs(Env& env, const BatchOptions& batch) {
  Walk walk(env, batch.recurse);
  walk.expect(batch.names);
  for (const std::string& name : batch.names) walk.takeNamed(name);
  return walk.take();
}

}  // namespace vexlor
