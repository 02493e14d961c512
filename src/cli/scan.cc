// Telling plain files from containers, and reading a container's header:
// check the input, read the magic, parse the header.
#include <errno.h>

#include <cstdio>
#include <cstring>

#include "cli/vexlor.h"
#include "platform/env.h"
#include "platform/printable.h"
#include "recovery/recovery.h"
#include "stream/file_header.h"
#include "stream/run_log.h"

namespace vexlor {

int Vexlor::openInput() {
  if (records.source) return 0;
  std::unique_ptr<ReadableFile> input = runEnv(settings)->openForReading(names.infile.fullname);
  if (!input) return errorOpenFile(names.infile.fullname.c_str(), "input", errno);
  records.source = std::make_unique<FileSource>(std::move(input));
  return 0;
}

// An input must not be a directory; its size and permission bits are taken
// from the open handle, so they belong to the bytes that are read.
int Vexlor::checkInputFile() {
  const char* name = names.infile.fullname.c_str();
  if (names.infile.fullname.empty()) {
    say(settings, "no input filename given.\n");
    return 1;
  }
  if (openInput() != 0) return 1;
  FileInfo info;
  if (!records.source->info(&info)) return errorOpenFile(name, "input", errno);
  if (info.directory) {
    say(settings, "error: input file %s is a directory\n", printableName(name).c_str());
    return 1;
  }
  // A pipe, a FIFO or a device has no size to go by: its end shows when it
  // comes.  An empty file is an input like any other.
  records.sizeKnown = info.regular;
  records.infileSize = info.regular ? info.size : 0;
  records.infileMode = info.mode & 0777;
  return 0;
}

int Vexlor::scanInfile() {
  log("scanning \"%s\"", printableName(names.infile.fullname).c_str());
  if (checkInputFile() != 0) return 1;
  if (recovers(settings.function)) {
    // Recovery reads the header itself: it goes on where the digest fails.
    recovery = std::make_unique<Recovery>(*records.source, settings);
    const bool warn = !settings.quiet;
    if (recovery->readHeader(header, names.originalExt, warn) != 0) return 1;
    settings.algorithm = algorithmVc4;
    return 0;
  }
  // A chosen encryption or digest takes any input as plain.
  if (readsPlainText(settings.function)) return 0;

  std::uint8_t first[kMagicLength] = {};
  const bool complete = freadmem(first, 1, kMagicLength) == kMagicLength;
  if (!complete || std::memcmp(first, abHeaderNew, kMagicLength) != 0) {
    if (complete && std::memcmp(first + kOldMagicOffset, abHeaderOld, sizeof abHeaderOld) == 0) {
      say(settings, "Vexlor does no longer support files created by earlier tools.\n"
                    "use Vexlor V 1.3 for that purpose.\n");
      return 1;
    }
    // The plain text starts at the first byte again: the source still holds
    // the bytes just looked at (a stream could not be read again).
    if (!records.source->rewind()) {
      return errorOpenFile(names.infile.fullname.c_str(), "input", 0);
    }
    return forceEncrypt(1);
  }
  log("[detected PAD3 format]\n");

  const bool warn = !settings.quiet;
  if (readFileHeader(records, first, header, names.originalExt, settings, warn) != 0) return 1;
  settings.algorithm = header.headerAlgorithm;
  if (settings.algorithm != algorithmVc4) {
    say(settings,
        "this file was encrypted with an encryption algorithm (%d)\n"
        "not supported by this version of vexlor.\n",
        settings.algorithm);
    return 1;
  }
  return forceEncrypt(0);
}

int Vexlor::forceEncrypt(int detected) {
  if (!isGiven(settings.function)) {
    settings.function = detected ? Function::encrypt : Function::decrypt;
    return 0;
  }
  // A given function that reads plain text took the input before the look
  // at its first bytes.
  if (detected) {
    say(settings, "error: you want to decrypt, but the input file is not encrypted.\n");
    return 1;
  }
  return 0;
}

}  // namespace vexlor
