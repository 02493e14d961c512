#include "engine/output_file.h"

#include <errno.h>

#include <cstdio>
#include <cstring>

#include "engine/result_code.h"
#include "platform/printable.h"

namespace vexlor {
namespace {

// The longest name a folder entry may have on the usual file systems.
constexpr std::size_t kNameMax = 255;
// ".", "-" and the six characters that tell the temporary names apart.
constexpr std::size_t kTemporaryExtra = 8;
constexpr int kNameTries = 100;
constexpr char kNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The program's own descriptors: the links behind these names belong to the
// system, and what they lead to is open already; they are written through.
bool namesADescriptor(const std::string& name) {
  return name == "/dev/stdout" || name == "/dev/stderr" || name.starts_with("/dev/fd/") ||
         name.starts_with("/proc/self/fd/");
}

std::string randomSuffix(Env* env) {
  unsigned char bytes[6] = {};
  if (!env->readRandom(bytes, sizeof bytes)) {
    // Without the random device the clock still makes a collision unlikely,
    // and the exclusive creation makes one harmless.
    std::uint64_t t = static_cast<std::uint64_t>(env->nowMicros());
    t ^= std::uint64_t{env->processId()} << 20;
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(t);
      t = t * 6364136223846793005ULL + 1442695040888963407ULL;
      t ^= t >> 29;
    }
  }
  std::string suffix;
  for (unsigned char b : bytes) suffix += kNameChars[b % (sizeof kNameChars - 1)];
  return suffix;
}

// The folder to sync after the rename: the target's, as the name gives it.
std::string folderOf(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : target.substr(0, slash);
}

}  // namespace

OutputFile::OutputFile(std::unique_ptr<WritableFile> file, std::string target, std::string temporary,
                       bool replaces)
    : file_(std::move(file)),
      target_(std::move(target)),
      temporary_(std::move(temporary)),
      replaces_(replaces) {}

OutputFile::~OutputFile() { discard(); }

std::unique_ptr<OutputFile> OutputFile::open(const std::string& target, unsigned inputMode) {
  Env* env = Env::Current();
  const unsigned mode = inputMode & 0777;
  FileInfo at;
  const bool exists = env->fileInfo(target, &at, false);
  if (namesADescriptor(target) || (exists && !at.symlink && !at.regular && !at.directory)) {
    std::unique_ptr<WritableFile> file = env->openForWriting(target, mode);
    if (!file) return nullptr;
    return std::unique_ptr<OutputFile>(new OutputFile(std::move(file), target, "", exists));
  }
  if (exists && at.directory) {
    errno = EISDIR;
    return nullptr;
  }

  const std::size_t slash = target.rfind('/');
  const std::string prefix = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = target.substr(prefix.size());
  if (base.empty()) {
    errno = EISDIR;
    return nullptr;
  }
  if (base.size() > kNameMax - kTemporaryExtra) base.resize(kNameMax - kTemporaryExtra);
  // Replacing a file must not open its content to more readers than it had.
  const unsigned bits = exists && at.regular ? mode & at.mode : mode;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    std::string temporary = prefix + "." + base + "-" + randomSuffix(env);
    std::unique_ptr<WritableFile> file = env->createRemovedOnEndSignal(temporary, bits);
    if (file) {
      return std::unique_ptr<OutputFile>(
          new OutputFile(std::move(file), target, std::move(temporary), exists));
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

std::unique_ptr<OutputFile> OutputFile::standardOutput(std::unique_ptr<WritableFile> out) {
  return std::unique_ptr<OutputFile>(new OutputFile(std::move(out), "-", "", true));
}

int OutputFile::write(const std::uint8_t* data, int length) {
  if (failed_) return resultFailed;
  if (length <= 0 || file_->append(data, static_cast<std::size_t>(length))) return 0;
  failed_ = true;
  return resultFailed;
}

std::int64_t OutputFile::bytesWritten() const { return file_->position(); }

int OutputFile::finish() {
  if (failed_) {
    // The failed write has said so already.
    discard();
    return resultFailed;
  }
  return commit();
}

int OutputFile::keepWhatWasWritten() { return commit(); }

int OutputFile::commit() {
  if (done_) return resultFailed;
  done_ = true;
  Env* env = Env::Current();
  if (inPlace()) {
    // A full device may show up only when the file is closed.
    if (file_->close()) return 0;
    reportWriteError(errno);
    return resultFailed;
  }
  // The bytes reach the device before the name does: a crash after the
  // rename must not find the new name on an empty or partial file.
  if (!file_->sync() || !file_->close()) {
    const int error = errno;
    env->removeFile(temporary_);
    env->forgetOnEndSignal();
    std::printf("error: can't write output file %s to the device: %s\n", printableName(target_).c_str(),
                std::strerror(error));
    return resultFailed;
  }
  if (!env->renameFile(temporary_, target_)) {
    const int error = errno;
    env->removeFile(temporary_);
    env->forgetOnEndSignal();
    std::printf("error: can't rename the output to %s: %s\n", printableName(target_).c_str(),
                std::strerror(error));
    return resultFailed;
  }
  env->forgetOnEndSignal();
  // Some file systems cannot sync a folder (EINVAL); they keep their
  // entries as they see fit, and nothing more can be done there.
  if (!env->syncDirectory(folderOf(target_)) && errno != EINVAL) {
    const int error = errno;
    std::printf("error: can't sync the folder of output file %s: %s\n", printableName(target_).c_str(),
                std::strerror(error));
    return resultFailed;
  }
  return 0;
}

void OutputFile::discard() {
  if (done_) return;
  done_ = true;
  file_->close();
  if (inPlace()) return;
  Env* env = Env::Current();
  env->removeFile(temporary_);
  env->forgetOnEndSignal();
}

}  // namespace vexlor
