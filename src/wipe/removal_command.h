// The -remove (-rm) command: every argument after it names a file to be
// overwritten with a fixed pattern and deleted.  The parser feeds it one
// argument at a time and ends the run with the code it reports.
#ifndef VEXLOR_WIPE_REMOVAL_COMMAND_H_
#define VEXLOR_WIPE_REMOVAL_COMMAND_H_

namespace vexlor {

class Env;
class Reporter;

class RemovalCommand {
 public:
  // `quiet`: no "del" lines and no summary.  The files are reached through
  // `env`, and every line is told to `reporter` (null: nobody); both must
  // outlive the command.
  RemovalCommand(bool quiet, Env& env, Reporter* reporter) : quiet_(quiet), env_(env), reporter_(reporter) {}

  // Erases and removes the named file.  Returns 0 to go on, or 1 after its
  // message when the run must stop (a hyphen argument, a file that cannot
  // be examined or opened).  A file that could not be erased or removed is
  // reported and the command goes on with the next.
  int addArgument(const char* argument);
  // Tells the summary unless quiet: the files removed and their bytes.
  // Returns the exit code: 0, or 1 when a file could not be erased or
  // removed.
  int finish();

 private:
  bool quiet_;
  Env& env_;
  Reporter* reporter_;
  bool failed_ = false;
  long count_ = 0;
  long long total_ = 0;
};

}  // namespace vexlor

#endif  // VEXLOR_WIPE_REMOVAL_COMMAND_H_
