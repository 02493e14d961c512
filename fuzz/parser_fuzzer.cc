// The command-line parser with arbitrary argument vectors: the input is split
// at zero bytes into the arguments after the program name.
//
// -remove erases and deletes the files it names, so the parser runs in a
// scratch directory of its own, and every '/' of an argument is turned into
// '_': a name without a slash can only mean an entry of that directory.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/vexlor.h"
#include "fuzz_support.h"

namespace {

constexpr std::size_t kMaxArguments = 64;

// Names the parser can find: plain files of several kinds and an empty one.
struct ScratchFile {
  const char* name;
  const char* content;
};
constexpr ScratchFile kScratchFiles[] = {
    {"a", "plain text\n"},
    {"b.txt", "more plain text\n"},
    {"c.vlk", "VEXLOR/1\n\r\n\n"},
    {"e", ""},
};

std::string scratch;

// At the end of a run; a run that crashed leaves the directory for study.
void removeScratch() {
  for (const ScratchFile& f : kScratchFiles) unlink((scratch + "/" + f.name).c_str());
  rmdir(scratch.c_str());
}

void restoreScratchFiles() {
  for (const ScratchFile& f : kScratchFiles) {
    if (access(f.name, F_OK) == 0) continue;
    if (std::FILE* out = std::fopen(f.name, "wb")) {
      std::fputs(f.content, out);
      std::fclose(out);
    }
  }
}

// libFuzzer reads its corpus, dictionary and artifact paths only after this
// initialisation, which leaves the working directory; relative paths on its
// command line are made absolute first, and crash files still land where the
// fuzzer was started.
void makePathsAbsolute(int* argc, char*** argv) {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return;
  static std::vector<std::string> storage;
  static std::vector<char*> rewritten;
  bool artifactPathGiven = false;
  storage.reserve(static_cast<std::size_t>(*argc) + 1);
  for (int i = 0; i < *argc; ++i) {
    std::string a = (*argv)[i];
    const std::size_t eq = a.find('=');
    const bool flag = a[0] == '-';
    const std::string name = flag ? a.substr(0, eq) : std::string();
    if (name == "-artifact_prefix" || name == "-exact_artifact_path") artifactPathGiven = true;
    const bool pathFlag = eq != std::string::npos && (name == "-dict" || name == "-artifact_prefix" ||
                                                      name == "-exact_artifact_path");
    const std::string value = pathFlag ? a.substr(eq + 1) : a;
    if ((pathFlag || (i > 0 && !flag)) && !value.empty() && value[0] != '/') {
      a = (pathFlag ? name + "=" : std::string()) + cwd + "/" + value;
    }
    storage.push_back(a);
  }
  if (!artifactPathGiven) storage.push_back(std::string("-artifact_prefix=") + cwd + "/");
  for (std::string& s : storage) rewritten.push_back(s.data());
  rewritten.push_back(nullptr);
  *argc = static_cast<int>(storage.size());
  *argv = rewritten.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vexlor::fuzz::silenceStandardOutput();
  makePathsAbsolute(argc, argv);
  const char* base = std::getenv("TMPDIR");
  std::string dir = std::string(base != nullptr ? base : "/tmp") + "/vexlor-parser-fuzz-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) {
    std::perror("scratch directory");
    std::abort();
  }
  scratch = dir;
  std::atexit(removeScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  restoreScratchFiles();
  std::vector<std::string> arguments(1, "vexlor");
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\0') {
      arguments.push_back(current);
      current.clear();
      if (arguments.size() > kMaxArguments) return 0;
    } else {
      current.push_back(c == '/' ? '_' : c);
    }
  }
  if (size > 0) arguments.push_back(current);

  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  vexlor::Vexlor& v = vexlor::fuzz::sharedEngine();
  v.init();
  v.settings.algorithm = vexlor::algorithmVc4;
  int exitCode = -1;
  const int result = v.parseCommandLine(static_cast<int>(arguments.size()), argv.data(), &exitCode);
  // A run that ends in the parser ends with 0 or 1; one that goes on has a
  // name to work on unless only options were given.
  if (result != 0 && exitCode != 0 && exitCode != 1) __builtin_trap();
  if (result == 0 && exitCode != 0) __builtin_trap();
  std::fflush(stdout);
  return 0;
}
