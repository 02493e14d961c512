// Input name parts, target names and the overwrite question.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "app/console.h"
#include "engine/vexlor.h"

namespace vexlor {
namespace {

constexpr const char* kContainerExt = ".vlk";
constexpr const char* kFallbackExt = ".dat";

}  // namespace

int Vexlor::setInfileName(const char* name) {
  std::FILE* probe = std::fopen(name, "rb");
  if (probe == nullptr) {
    std::printf("input file %s not found\n", name);
    return 1;
  }
  std::fclose(probe);

  const std::string full = name;
  const std::size_t slash = full.rfind('/');
  const std::size_t lastStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = full.find('.', lastStart);
  infile.fullname = full;
  infile.path = full.substr(0, lastStart);
  infile.base = full.substr(lastStart, dot == std::string::npos ? std::string::npos : dot - lastStart);
  infile.ext = dot == std::string::npos ? std::string() : full.substr(dot);

  log("infile.fullname %s", infile.fullname.c_str());
  log("       path     %s", infile.path.c_str());
  log("       base     %s", infile.base.c_str());
  log("       ext      %s", infile.ext.c_str());
  return 0;
}

int Vexlor::buildTargetFilename() {
  const std::string stem = infile.path + infile.base;
  if (encrypt) {
    // With shortnames the extension is replaced; the header keeps it.
    outfileName = shortNames ? stem + kContainerExt : stem + infile.ext + kContainerExt;
  } else if (!originalExt.empty()) {
    outfileName = stem + originalExt;
  } else {
    const std::size_t at = infile.ext.rfind(kContainerExt);
    outfileName = at != std::string::npos ? stem + infile.ext.substr(0, at)
                                          : stem + infile.ext + kFallbackExt;
  }
  return 0;
}

void Vexlor::buildAbsoluteOutfileName() {
  if (!outfileName || outfileName->find('/') != std::string::npos) return;
  outfileName = infile.path + *outfileName;
}

int Vexlor::queryOverwrite(const char* name) {
  // Whether the target exists, not whether it can be read: a write-only file
  // would be lost without a question, and opening a FIFO to read it would
  // wait for a writer that never comes.
  rg()->seed();
  struct stat st;
  const bool exists = stat(name, &st) == 0;
  rg()->seed();
  if (!exists || forceOverwrite) return 1;

  // Taken before the prompt shows, so that a key typed at once is not echoed.
  prepareKeyboard();
  std::printf("replace %s? [y]es, [n]o:", name);
  std::fflush(stdout);
  const int answer = waitForKey();
  std::printf("%c\n", answer);
  return answer == 'y' ? 1 : 0;
}

int Vexlor::checkOutputIsNotInput() {
  if (memIn != nullptr || !outfileName) return 0;
  struct stat in, out;
  if (stat(infile.fullname.c_str(), &in) != 0 || stat(outfileName->c_str(), &out) != 0) return 0;
  if (in.st_dev != out.st_dev || in.st_ino != out.st_ino) return 0;
  // Writing would truncate the input before it is read.
  std::printf("error: output file %s is the input file itself\n", outfileName->c_str());
  return 1;
}

}  // namespace vexlor
