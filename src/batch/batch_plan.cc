#include "batch/batch_plan.h"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <functional>
#include <string_view>
#include <utility>

#include "cli/vexlor.h"
#include "platform/printable.h"

namespace vexlor {
namespace {

// What the engine tells while it scans an input for the plan; its last
// message is a refusal's reason.
class MessageCollector : public Reporter {
 public:
  void message(std::string_view text) override { text_ += text; }
  void clear() { text_.clear(); }
  // The message as one line without "error: ": the report prints it after
  // the name.
  std::string takeReason() {
    std::string reason = std::move(text_);
    text_.clear();
    if (reason.rfind("error: ", 0) == 0) reason.erase(0, std::strlen("error: "));
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    for (char& c : reason) {
      if (c == '\n') c = ' ';
    }
    return reason;
  }

 private:
  std::string text_;
};

std::string folderPart(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  const std::size_t end = path.find_last_not_of('/', slash);
  return end == std::string::npos ? "/" : path.substr(0, end + 1);
}

std::string lastPart(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One key for every spelling of a target: the deepest folder of its path
// that exists, by device and inode, and the names below it.  "a//b",
// "./a/b" and a link to folder a all give a's key and "/b".
std::string targetKey(Env& env, const std::string& target) {
  std::string below = "/" + lastPart(target);
  std::string folder = folderPart(target);
  for (;;) {
    FileInfo info;
    if (env.fileInfo(folder, &info, true) && info.directory) {
      return std::to_string(info.device) + ":" + std::to_string(info.inode) + below;
    }
    if (folder == "." || folder == "/") return folder + below;
    const std::string part = lastPart(folder);
    if (part != "." && !part.empty()) below = "/" + part + below;
    folder = folderPart(folder);
  }
}

class Planner {
 public:
  Planner(const BatchOptions& batch, const Settings& settings) : batch_(batch), settings_(settings) {
    engine_.useEnv(runEnv(settings));
  }

  // Plans the input at `i`, the next one in order.
  void plan(InputList& list, std::size_t i) {
    if (list.verdict(i) == Verdict::run && writesOutput(settings_.function)) {
      planTarget(list, i);
    } else {
      list.addPlan(settings_.function, {});
    }
  }

 private:
  // The single run's steps up to its target name, in an engine of its own
  // for the plan; the run itself scans the input again.
  void planTarget(InputList& list, std::size_t i) {
    Vexlor& v = engine_;
    v.init();
    told_.clear();
    v.settings.reporter = &told_;
    v.settings.function = settings_.function;
    v.settings.shortNames = settings_.shortNames;
    // The scan's warnings belong to the run, not to the plan.
    v.settings.quiet = quietOutput;
    // The list ends every name with a NUL.
    const std::string_view input = list.name(i);
    if (v.setInfileName(input.data()) != 0 || v.scanInfile() != 0) {
      list.addPlan(settings_.function, {});
      fail(list, i, Verdict::failed);
      return;
    }
    v.buildTargetFilename();
    if (batch_.outDir) {
      const std::string leaf = v.names.outfileName->substr(v.names.infile.path.size());
      v.names.outfileName = placeUnder(*batch_.outDir, std::string(input), leaf);
    }
    list.addPlan(v.settings.function, *v.names.outfileName);
    if (v.checkOutputNameFits() != 0 || v.checkOutputIsNotInput() != 0) fail(list, i, Verdict::refused);
    v.init();
  }

  void fail(InputList& list, std::size_t i, Verdict verdict) {
    list.judge(i, verdict, told_.takeReason());
    engine_.init();
  }

  const BatchOptions& batch_;
  const Settings& settings_;
  Vexlor engine_;
  MessageCollector told_;
};

// The files the inputs to run lead to, sorted, in the place of the list of
// every input's file.  A file named twice is run under its first name,
// which is an input to run.
std::vector<FileId> filesRead(std::vector<FileId> files) {
  files.erase(std::remove(files.begin(), files.end(), FileId{0, 0}), files.end());
  std::sort(files.begin(), files.end());
  return files;
}

bool runsWithTarget(const InputList& list, std::size_t i) {
  return list.verdict(i) == Verdict::run && !list.target(i).empty();
}

// The items among `candidates` (their targets' keys hash alike) whose
// targets are one file: none of them is run.
void refuseSharing(InputList& list, const std::vector<std::size_t>& candidates, Env& env) {
  std::map<std::string, std::vector<std::size_t>> byKey;
  for (std::size_t i : candidates) byKey[targetKey(env, std::string(list.target(i)))].push_back(i);
  for (const auto& [key, sharing] : byKey) {
    if (sharing.size() < 2) continue;
    for (std::size_t i : sharing) {
      const std::size_t other = i == sharing[0] ? sharing[1] : sharing[0];
      list.judge(i, Verdict::refused,
                 printableName(std::string(list.target(i))) + " would also be the output of " +
                     printableName(std::string(list.name(other))));
    }
  }
}

// Two inputs that would write one target: neither is run, since whichever
// came second would replace the first one's output.  Only a hash of each
// target's key is kept for all of them; the keys themselves are made again,
// and compared whole, for the few whose hashes meet.
void refuseSharedTargets(InputList& list, Env& env) {
  std::vector<std::pair<std::size_t, std::size_t>> hashes;  // a key's hash, the item
  std::size_t withTargets = 0;
  for (std::size_t i = 0; i < list.size(); ++i) withTargets += runsWithTarget(list, i) ? 1 : 0;
  hashes.reserve(withTargets);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!runsWithTarget(list, i)) continue;
    hashes.emplace_back(std::hash<std::string>{}(targetKey(env, std::string(list.target(i)))), i);
  }
  std::sort(hashes.begin(), hashes.end());
  std::vector<std::size_t> alike;
  for (std::size_t first = 0; first < hashes.size();) {
    std::size_t end = first + 1;
    while (end < hashes.size() && hashes[end].first == hashes[first].first) ++end;
    if (end - first > 1) {
      alike.clear();
      for (std::size_t k = first; k < end; ++k) alike.push_back(hashes[k].second);
      refuseSharing(list, alike, env);
    }
    first = end;
  }
}

// A target that is a file the run reads would be replaced while, or before,
// it is read.  Which targets are such files is found first, one bit for
// each input, so that the list of the files read is gone before the
// targets are compared; nothing is written meanwhile.  `read` holds the
// files the run reads, sorted.
std::vector<bool> targetsThatAreInputs(const InputList& list, const std::vector<FileId>& read, Env& env) {
  std::vector<bool> found(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!runsWithTarget(list, i)) continue;
    FileInfo at;
    found[i] = env.fileInfo(std::string(list.target(i)), &at, true) &&
               std::binary_search(read.begin(), read.end(), FileId{at.device, at.inode});
  }
  return found;
}

void refuseInputsAsTargets(InputList& list, const std::vector<bool>& targetsThatAreInputs) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!targetsThatAreInputs[i] || list.verdict(i) != Verdict::run) continue;
    const std::string target(list.target(i));
    list.judge(i, Verdict::refused, "the output " + printableName(target) + " is another input of this run");
  }
}

// Without -f an existing target is refused as a single run without a
// terminal refuses it: there is no question to ask in the middle of many
// files.  A symbolic link counts, dangling or not.
void refuseExistingTargets(InputList& list, const Settings& settings, Env& env) {
  if (settings.forceOverwrite) return;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!runsWithTarget(list, i)) continue;
    const std::string target(list.target(i));
    FileInfo at;
    if (env.fileInfo(target, &at, false)) {
      list.judge(i, Verdict::refused, printableName(target) + " exists; -f replaces it");
    }
  }
}

}  // namespace

InputList planRun(WalkedInputs walked, const BatchOptions& batch, const Settings& settings) {
  Env& env = *runEnv(settings);
  InputList list = std::move(walked.inputs);
  list.reservePlans();
  {
    Planner planner(batch, settings);
    for (std::size_t i = 0; i < list.size(); ++i) planner.plan(list, i);
  }
  list.shrink();
  const std::vector<bool> inputsAsTargets = targetsThatAreInputs(list, filesRead(std::move(walked.files)), env);
  refuseSharedTargets(list, env);
  refuseInputsAsTargets(list, inputsAsTargets);
  refuseExistingTargets(list, settings, env);
  return list;
}

PlanItem planItem(const InputList& plan, std::size_t i) {
  PlanItem item;
  item.input = plan.name(i);
  item.target = plan.target(i);
  item.function = plan.function(i);
  item.verdict = plan.verdict(i);
  item.reason = plan.reason(i);
  return item;
}

std::string placeUnder(const std::string& outDir, const std::string& input, const std::string& leaf) {
  std::string placed = outDir;
  if (placed.empty() || placed.back() != '/') placed += '/';
  // Only the folders of the input's path: its last part is the leaf's.
  const std::size_t lastSlash = input.find_last_of('/');
  const std::string folders = lastSlash == std::string::npos ? "" : input.substr(0, lastSlash);
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find('/', start), folders.size());
    const std::string part = folders.substr(start, end - start);
    // Never out of the folder, and never above it.
    if (!part.empty() && part != "." && part != "..") placed += part + "/";
    start = end + 1;
  }
  return placed + leaf;
}

std::string makeTargetFolders(Env& env, const std::string& target) {
  const std::size_t lastSlash = target.find_last_of('/');
  if (lastSlash == std::string::npos) return "";
  for (std::size_t slash = target.find('/', 1); slash != std::string::npos && slash <= lastSlash;
       slash = target.find('/', slash + 1)) {
    const std::string folder = target.substr(0, slash);
    if (folder.back() == '/') continue;
    FileInfo info;
    if (env.fileInfo(folder, &info, true) && info.directory) continue;
    if (env.makeFolder(folder, 0777)) continue;
    const int error = errno;
    if (error == EEXIST && env.fileInfo(folder, &info, true) && info.directory) continue;
    return "can't create folder " + printableName(folder) + ": " + std::strerror(error);
  }
  return "";
}

}  // namespace vexlor
