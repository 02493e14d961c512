// The program's Reporter: what a run tells goes to the console, exactly as
// the program prints it.
//
// Messages and diagnostic lines go to standard output; when standard output
// carries data the program has pointed that descriptor at standard error
// first (routeMessagesToStandardError()), so they land there.  The progress
// line is drawn here too, redrawn in place: label, percentage, a bar of 30
// cells, kilobytes done and the rate.
#ifndef VEXLOR_APP_CONSOLE_REPORTER_H_
#define VEXLOR_APP_CONSOLE_REPORTER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "vexlor/vexlor.hpp"

namespace vexlor {

class Env;

// The progress line for `done` of `total` bytes since `startMs`
// (getCurrentTime() of `env`), ending in a carriage return; *percent
// receives the percentage it shows.
std::string progressLineText(Env& env, std::string_view label, long long done, long long total,
                             long long startMs, long long* percent);

class ConsoleReporter : public Reporter {
 public:
  // The clock and the terminal are `env`'s (null: the current one).
  explicit ConsoleReporter(Env* env = nullptr);
  ConsoleReporter(const ConsoleReporter&) = delete;
  ConsoleReporter& operator=(const ConsoleReporter&) = delete;

  void message(std::string_view text) override;
  void verbose(std::string_view line) override;
  void progressStart(std::string_view label) override;
  void progress(std::int64_t done, std::int64_t total) override;
  void progressEnd() override;

  // Blanks a progress line that stands on a terminal and returns to its
  // start; nothing when none does (the line in a file or a pipe is left as
  // it was written).
  void clearProgressLine();
  // Draws `line`, a progress line that ends in a carriage return, in place
  // of the one that stands: for runs that make their own line (the run over
  // many inputs).
  void drawProgressText(std::string_view line);

  // Every message is sent on as soon as it is told, not only a line that
  // stands unfinished: for runs whose lines are followed as they come
  // through a file or a pipe, and which start programs that write to the
  // same output (the self tests).
  void sendEachMessageAtOnce() { eachMessageAtOnce_ = true; }

 private:
  Env& env_;
  std::string label_;
  long long startMs_ = 0;
  long long lastPercent_ = 0;
  bool drawn_ = false;  // a line was drawn since the start
  bool eachMessageAtOnce_ = false;
  // The characters of the progress line that stands on a terminal, 0 when
  // none does.
  int standingWidth_ = 0;
};

}  // namespace vexlor

#endif  // VEXLOR_APP_CONSOLE_REPORTER_H_
