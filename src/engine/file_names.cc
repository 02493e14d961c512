// Input name parts, target names and the overwrite question.
#include <cstdio>
#include <string>

#include "engine/vexlor.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/printable.h"

namespace vexlor {
namespace {

constexpr const char* kContainerExt = ".vlk";
constexpr const char* kFallbackExt = ".dat";

}  // namespace

int Vexlor::setInfileName(const char* name) {
  std::unique_ptr<ReadableFile> input = Env::Current()->openForReading(name);
  if (!input) {
    std::printf("input file %s not found\n", printableName(name).c_str());
    return 1;
  }
  records.source = std::make_unique<FileSource>(std::move(input));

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
  if (settings.encrypt) {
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

int Vexlor::queryOverwrite(const char* name) {
  // Whether the target exists, not whether it can be read: a write-only file
  // would be lost without a question, and opening a FIFO to read it would
  // wait for a writer that never comes.
  rg()->seed();
  FileInfo target;
  const bool exists = Env::Current()->fileInfo(name, &target);
  rg()->seed();
  if (!exists || settings.forceOverwrite) return 1;

  // Taken before the prompt shows, so that a key typed at once is not echoed.
  prepareKeyboard();
  std::printf("replace %s? [y]es, [n]o:", printableName(name).c_str());
  std::fflush(stdout);
  const int answer = waitForKey();
  std::printf("%c\n", answer);
  return answer == 'y' ? 1 : 0;
}

int Vexlor::checkOutputIsNotInput() {
  if (records.inMemory() || !names.outfileName) return 0;
  FileInfo in, out;
  const bool inputKnown = records.source ? records.source->info(&in)
                                         : Env::Current()->fileInfo(names.infile.fullname, &in);
  if (!inputKnown || !Env::Current()->fileInfo(*names.outfileName, &out)) return 0;
  if (in.device != out.device || in.inode != out.inode) return 0;
  // Writing would truncate the input before it is read.
  std::printf("error: output file %s is the input file itself\n",
              printableName(*names.outfileName).c_str());
  return 1;
}

}  // namespace vexlor
