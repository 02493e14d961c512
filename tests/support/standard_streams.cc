/*
 * Points descriptors 1 and 2 at a scratch file while the callback runs, then restores them and
 * returns the file's text.
 */
#include "support/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "support/temp_dir.h"

namespace vexlor::testing {

std::string writtenToStandardStreams(const std::function<void()>& run) {
  TempDir dir;
  const std::string path = dir.file("streams");
  const int sink = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(sink, 0);
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = ::dup(1);
  const int savedErr = ::dup(2);
  ::dup2(sink, 1);
  ::dup2(sink, 2);
  run();
  // Flushed while the descriptors still lead to the file; later, buffered text would reach the
  // real streams instead.
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(savedOut, 1);
  ::dup2(savedErr, 2);
  ::close(savedOut);
  ::close(savedErr);
  ::close(sink);
  return readText(path);
}

}  // namespace vexlor::testing
