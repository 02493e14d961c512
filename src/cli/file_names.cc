// Input name parts, target names and the refusals of an output name.
#include <errno.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/vexlor.h"
#include "file/output_file.h"
#include "format/layout.h"
#include "platform/env.h"
#include "platform/printable.h"
#include "stream/run_log.h"

namespace vexlor {
namespace {

constexpr const char* kContainerExt = ".vlk";
constexpr const char* kFallbackExt = ".dat";

// Whether `name` is the descriptor's own name, or "-": these stand for the
// stream even where the file behind it cannot be examined.
bool spellsStandardStream(const std::string& name, int fd) {
  const std::string number = std::to_string(fd);
  return name == kStandardStream || name == (fd == 0 ? "/dev/stdin" : "/dev/stdout") ||
         name == "/dev/fd/" + number || name == "/proc/self/fd/" + number;
}

}  // namespace

bool namesStandardInput(const std::string& name, Env& env) {
  return spellsStandardStream(name, 0) || env.isStandardStream(name, 0);
}

bool namesStandardOutput(const std::string& name, Env& env) {
  return spellsStandardStream(name, 1) || env.isStandardStream(name, 1);
}

int Vexlor::setInfileName(const char* name) {
  const bool standardInput = namesStandardInput(name, *runEnv(settings));
  if (standardInput) runEnv(settings)->standardInputCarriesData();
  if (standardInput && runEnv(settings)->isTerminal(0)) {
    say(settings, "error: standard input is a terminal; pipe the data in, or give a file name\n");
    return 1;
  }
  std::unique_ptr<ReadableFile> input = standardInput ? runEnv(settings)->openStandardInput()
                                                      : runEnv(settings)->openForReading(name);
  if (!input) {
    // "not found" only when it is true: a file that is there but may not be
    // read, or a name through something that is no folder, says why.
    if (errno != ENOENT) return errorOpenFile(name, "input", errno);
    say(settings, "input file %s not found\n", printableName(name).c_str());
    return 1;
  }
  records.source = std::make_unique<FileSource>(std::move(input));
  names.standardInput = standardInput;

  const std::string full = name;
  const std::size_t slash = full.rfind('/');
  const std::size_t lastStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = full.find('.', lastStart);
  InputName& infile = names.infile;
  infile.fullname = full;
  infile.path = full.substr(0, lastStart);
  infile.base = full.substr(lastStart, dot == std::string::npos ? std::string::npos : dot - lastStart);
  infile.ext = dot == std::string::npos ? std::string() : full.substr(dot);

  log("infile.fullname %s", printableName(infile.fullname).c_str());
  log("       path     %s", printableName(infile.path).c_str());
  log("       base     %s", printableName(infile.base).c_str());
  log("       ext      %s", printableName(infile.ext).c_str());
  return 0;
}

int Vexlor::buildTargetFilename() {
  const InputName& infile = names.infile;
  const std::string stem = infile.path + infile.base;
  if (readsPlainText(settings.function)) {
    // With shortnames the extension is replaced; the header keeps it.
    names.outfileName = settings.shortNames ? stem + kContainerExt : stem + infile.ext + kContainerExt;
  } else if (!names.originalExt.empty()) {
    names.outfileName = stem + names.originalExt;
  } else {
    const std::size_t at = infile.ext.rfind(kContainerExt);
    names.outfileName = at != std::string::npos ? stem + infile.ext.substr(0, at)
                                                : stem + infile.ext + kFallbackExt;
  }
  return 0;
}

void Vexlor::buildAbsoluteOutfileName() {
  std::optional<std::string>& out = names.outfileName;
  if (!out || out->find('/') != std::string::npos) return;
  out = names.infile.path + *out;
}

bool Vexlor::targetExists(const char* name) {
  // Whether the target name exists, not whether it can be read: a write-only
  // file would be lost without a question, and opening a FIFO to read it
  // would wait for a writer that never comes.  A symbolic link is a target
  // of its own, dangling or not: the output replaces the link.
  rg()->seed();
  FileInfo target;
  const bool exists = runEnv(settings)->fileInfo(name, &target, false);
  rg()->seed();
  return exists;
}

int Vexlor::checkOutputNameFits() {
  if (!names.outfileName || names.outputIsStream()) return 0;
  if (OutputFile::nameFits(*runEnv(settings), *names.outfileName)) return 0;
  // Found out at the end, after the key and the whole output, it would cost
  // the run for nothing.
  say(settings, "error: output file name %s is too long\n", printableName(*names.outfileName).c_str());
  return 1;
}

int Vexlor::checkOutputIsNotInput() {
  if (!names.outfileName) return 0;
  FileInfo in, out;
  const bool inputKnown = records.source ? records.source->info(&in)
                                         : runEnv(settings)->fileInfo(names.infile.fullname, &in);
  if (!inputKnown || !runEnv(settings)->fileInfo(*names.outfileName, &out)) return 0;
  if (in.device != out.device || in.inode != out.inode) return 0;
  // Writing would truncate the input before it is read.
  say(settings, "error: output file %s is the input file itself\n", printableName(*names.outfileName).c_str());
  return 1;
}

int Vexlor::checkOutputIsNotAnotherInput() {
  if (!names.outfileName) return 0;
  const std::string& output = *names.outfileName;
  // An empty file holds nothing to lose; scripts name one made by mktemp.
  FileInfo info;
  if (!runEnv(settings)->fileInfo(output, &info) || !info.regular || info.size == 0) return 0;
  // A file that cannot be read cannot be told apart; the overwrite question
  // (or -f) decides about it as about any other target.
  std::unique_ptr<ReadableFile> file = runEnv(settings)->openForReading(output);
  if (!file) return 0;
  std::uint8_t first[8] = {};
  const bool container = file->read(first, sizeof first) == static_cast<long>(sizeof first) &&
                         (std::memcmp(first, abHeaderNew, sizeof abHeaderNew) == 0 ||
                          std::memcmp(first + 4, abHeaderOld, sizeof abHeaderOld) == 0);
  file.reset();
  // Two names where one was meant, as a wildcard gives them: the second is
  // taken for the output and would be lost to a file of the other kind.
  const std::string input = printableName(names.infile.fullname);
  const std::string shown = printableName(output);
  if (readsPlainText(settings.function) && !container) {
    say(settings,
        "error: the second name is the output file: encrypting %s would replace %s, "
        "which is not a container\n",
        input.c_str(), shown.c_str());
    return 1;
  }
  if (!readsPlainText(settings.function) && container) {
    say(settings, "error: the second name is the output file: decrypting %s would replace the container %s\n",
        input.c_str(), shown.c_str());
    return 1;
  }
  return 0;
}

}  // namespace vexlor
