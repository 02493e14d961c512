/*
 * Prints a run's messages and a progress line that is redrawn in place, both on standard output. A
 * run calls progressStart(), which notes the label and the start time, then progress() as bytes
 * are done, then progressEnd(). A drawn line ends in a carriage return, so the next one overwrites
 * it. standingWidth_ holds how many characters stand on a terminal, and message() blanks them
 * first so that no remnant shows behind a shorter text.
 */
#include "app/console_reporter.h"

#include <unistd.h>

#include <cstdio>

#include "platform/console.h"
#include "platform/env.h"
#include "stream/progress_line.h"

namespace vexlor {
namespace {

const char* const pszBarDone = "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";
const char* const pszBarLeft = "----------------------------------------";
constexpr int kBarCells = 30;

}  // namespace

std::string progressLineText(Env& env, std::string_view label, long long done, long long total,
                             long long startMs, long long* percent) {
  // Above 10000 bytes the percentage is worked out in kilobytes: 5000000 of 20000000 bytes gives
  // 4882 * 100 / 19531 = 24 percent, and 24 * 30 / 100 = 7 filled cells.
  const long long dk = done >> 10;
  const long long tk = total >> 10;
  *percent = total > 10000 ? dk * 100 / (tk == 0 ? 1 : tk) : done * 100 / (total == 0 ? 1 : total);
  // Beyond 100 % the bar stays full rather than reaching past its strings.
  int cells = static_cast<int>(*percent * kBarCells / 100);
  if (cells > kBarCells) cells = kBarCells;
  if (cells < 0) cells = 0;
  char line[256];
  const int n = std::snprintf(line, sizeof line, "%.*s%03lld%% >%.*s%.*s< %lld k, %lld k/sec  \r",
                              static_cast<int>(label.size()), label.data(), *percent, cells, pszBarDone,
                              kBarCells - cells, pszBarLeft, dk, kilobytesPerSecond(env, done, startMs));
  // snprintf returns the length the whole text needs, so a line too long for the buffer yields an
  // empty string, not a cut one without its carriage return.
  return std::string(line, n > 0 && n < static_cast<int>(sizeof line) ? n : 0);
}

ConsoleReporter::ConsoleReporter(Env* env) : env_(env != nullptr ? *env : *Env::Current()) {}

void ConsoleReporter::message(std::string_view text) {
  clearProgressLine();
  std::fwrite(text.data(), 1, text.size(), stdout);
  // A line that stands unfinished is meant to be seen now.
  if (eachMessageAtOnce_ || (!text.empty() && text.back() != '\n')) std::fflush(stdout);
}

void ConsoleReporter::verbose(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

void ConsoleReporter::progressStart(std::string_view label) {
  label_ = label;
  startMs_ = getCurrentTime(env_);
  lastPercent_ = 0;
  drawn_ = false;
  standingWidth_ = 0;
}

void ConsoleReporter::progress(std::int64_t done, std::int64_t total) {
  drawProgressText(progressLineText(env_, label_, done, total, startMs_, &lastPercent_));
}

void ConsoleReporter::drawProgressText(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  drawn_ = true;
  // The messages share standard output's descriptor, also when they go to
  // standard error.
  const int width = static_cast<int>(line.size());
  // The carriage return fills no column, hence width - 1.
  standingWidth_ = width > 1 && env_.isTerminal(STDOUT_FILENO) ? width - 1 : 0;
}

void ConsoleReporter::progressEnd() {
  // The last line of a run that did anything stays on screen.
  if (drawn_ && lastPercent_ > 0) std::fputc('\n', stdout);
  drawn_ = false;
  standingWidth_ = 0;
}

void ConsoleReporter::clearProgressLine() {
  if (standingWidth_ <= 0) return;
  std::printf("%*s\r", standingWidth_, "");
  standingWidth_ = 0;
}

}  // namespace vexlor
