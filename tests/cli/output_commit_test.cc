// How outputs reach their names, through the built binary on real files.  A
// run writes into a temporary file next to the target and renames it over
// the target only when the output is complete and on the device.  Whatever
// goes wrong before that (a damaged container, a wrong phrase, a write that
// fails, a signal) the target keeps its bytes, its inode and its mode, and no
// other file is left behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <climits>
#include <tuple>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::fileExists;
using testing::inDir;
using testing::listDir;
using testing::readFile;
using testing::RunOptions;
using testing::RunResult;
using testing::runVexlor;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;

const char* const kPhrase = "commit phrase";

// Stored sizes in a container with the default salt.
constexpr long long kHeader = 60;
constexpr long long kVrnd = 176;
constexpr long long kBlock = 30056;  // a full block of 30004 bytes
constexpr long long kChunk = 30004;

// What a name shows: enough to tell whether it is the same file with the
// same bytes.
struct FileState {
  bool exists = false;
  bool symlink = false;
  ino_t inode = 0;
  mode_t mode = 0;
  Bytes bytes;
  bool operator==(const FileState&) const = default;
};

void PrintTo(const FileState& s, std::ostream* os) {
  if (!s.exists) {
    *os << "(absent)";
    return;
  }
  *os << (s.symlink ? "link" : "file") << " inode " << s.inode << " mode " << std::oct << s.mode << std::dec
      << ", " << s.bytes.size() << " bytes";
}

FileState stateOf(const std::string& path) {
  FileState s;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.symlink = S_ISLNK(st.st_mode);
  s.inode = st.st_ino;
  s.mode = st.st_mode & 07777;
  if (S_ISREG(st.st_mode)) s.bytes = readFile(path);
  return s;
}

bool isTemporaryOf(const std::string& name, const std::string& target) {
  const std::string prefix = "." + target + "-";
  return name.size() == prefix.size() + 6 && name.starts_with(prefix);
}

// --- a launcher for runs that a test interrupts or limits ------------------------------

struct Launch {
  std::vector<std::string> args;
  std::string cwd;
  std::string log;                         // standard output and error
  rlim_t fileSizeLimit = RLIM_INFINITY;
  bool ignoreFileSizeSignal = true;        // a write past the limit fails with EFBIG
};

pid_t start(const Launch& l) {
  const std::string settings = testing::withTestThreads("keyiter:100");
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int log = open(l.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int devNull = open("/dev/null", O_RDONLY);
  if (log < 0 || devNull < 0) _exit(125);
  dup2(devNull, 0);
  dup2(log, 1);
  dup2(log, 2);
  // No terminal to ask on, as in a script: an existing target ends the run.
  setsid();
  // The signals arrive as from a shell, whatever the test runner set; and
  // SIGQUIT must not leave a core file among the files the test counts.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  if (l.fileSizeLimit != RLIM_INFINITY) {
    const struct rlimit rl = {l.fileSizeLimit, l.fileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(125);
    if (l.ignoreFileSizeSignal) signal(SIGXFSZ, SIG_IGN);
  }
  if (chdir(l.cwd.c_str()) != 0) _exit(126);
  setenv("VEXLOR", settings.c_str(), 1);
  std::vector<char*> argv = {const_cast<char*>(VEXLOR_BINARY)};
  for (const std::string& a : l.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(VEXLOR_BINARY, argv.data());
  _exit(127);
}

RunResult finish(pid_t pid, const Launch& l) {
  RunResult r;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = testing::readText(l.log);
  return r;
}

RunResult launch(const Launch& l) { return finish(start(l), l); }

void sleepMillis(long ms) {
  const struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

// Sends `sig` once the run has written a good part of its temporary file
// next to `target`.  False when the run ended before that.
bool signalWhileWriting(pid_t pid, const std::string& folder, const std::string& target, int sig) {
  const long long deadline = testing::monotonicMillis() + 120000;
  while (testing::monotonicMillis() < deadline) {
    for (const std::string& name : listDir(folder)) {
      struct stat st;
      if (isTemporaryOf(name, target) && stat((folder + "/" + name).c_str(), &st) == 0 && st.st_size > (1 << 20)) {
        kill(pid, sig);
        return true;
      }
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    sleepMillis(1);
  }
  return false;
}

// --- the inputs, made once ------------------------------------------------------------

class OutputCommit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    suite_ = new TempDir;
    plain_ = new Bytes(testing::randomBytes(100000, 21));  // four blocks
    testing::writeFile(file("plain"), *plain_);
    encrypt("plain", "sealed.vlk");
    // The old contents of the targets: a plain file, and a container of
    // another file (encrypting over a plain file is refused).
    testing::writeText(file("older.txt"), "the older plain text\n");
    encrypt("older.txt", "older.vlk");

    const Bytes sealed = readFile(file("sealed.vlk"));
    Bytes first = sealed;
    first[kHeader + kVrnd + 8 + 100] ^= 0x01;
    testing::writeFile(file("first-damaged.vlk"), first);
    Bytes third = sealed;
    third[kHeader + kVrnd + 2 * kBlock + 8 + 100] ^= 0x01;
    testing::writeFile(file("third-damaged.vlk"), third);
    testing::writeFile(file("cut.vlk"), Bytes(sealed.begin(), sealed.begin() + kHeader + kVrnd + 2 * kBlock + 5000));
  }
  static void TearDownTestSuite() {
    delete suite_;
    delete plain_;
  }

  static std::string file(const std::string& name) { return suite_->file(name); }
  static void encrypt(const std::string& from, const std::string& to) {
    const RunResult r = runVexlor({"-e", "-f", "-k", kPhrase, file(from), file(to)}, inDir(*suite_));
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }
  static Bytes plainPrefix(long long n) { return Bytes(plain_->begin(), plain_->begin() + n); }
  // A long run for the signals: 48 MiB, made by the test that needs it.
  static void makeLargeInput() {
    testing::writeFile(file("large"), testing::randomBytes(48 << 20, 22));
    encrypt("large", "large.vlk");
  }

  static TempDir* suite_;
  static Bytes* plain_;
};

TempDir* OutputCommit::suite_ = nullptr;
Bytes* OutputCommit::plain_ = nullptr;

// --- failed runs ------------------------------------------------------------------------

enum class Fault { damagedFirstBlock, damagedThirdBlock, truncated, wrongPhrase, fileSizeLimit, fullDisk, signal };

struct FailureCase {
  const char* what;
  bool encrypting;
  Fault fault;
  long long limit = 0;   // fileSizeLimit: bytes; fullDisk: KiB of the file system
  int sig = 0;           // signal: the one sent; fileSizeLimit: SIGXFSZ when not ignored
};

std::string containerFor(Fault f) {
  switch (f) {
    case Fault::damagedFirstBlock: return "first-damaged.vlk";
    case Fault::damagedThirdBlock: return "third-damaged.vlk";
    case Fault::truncated: return "cut.vlk";
    case Fault::signal: return "large.vlk";
    default: return "sealed.vlk";
  }
}

// What a failed run left: its result, whether the target is unchanged, and
// the names in the target's folder.
struct Observation {
  bool ran = true;
  RunResult result;
  bool targetKept = false;
  std::string targetChange;
  Names left;
};

// The full-disk case runs in a mount namespace of its own, on a small tmpfs
// mounted over the case's folder, so the check runs in there too.  That
// takes root, unshare, and a system that lets root make namespaces (a
// container may not): tried once.
std::string unsharePath() { return access("/usr/bin/unshare", X_OK) == 0 ? "/usr/bin/unshare" : "/bin/unshare"; }

bool canMountPrivately() {
  static const bool can = [] {
    if (geteuid() != 0 || access(unsharePath().c_str(), X_OK) != 0) return false;
    TempDir probe;
    RunOptions o;
    o.program = unsharePath();
    return runVexlor({"-m", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$0\"", probe.path()}, o).exitCode == 0;
  }();
  return can;
}

Observation runOnFullDisk(const std::string& folder, const std::string& old, const std::vector<std::string>& args,
                          long long kib, const std::string& log) {
  const std::string script =
      "set -e\n"
      "d=$1; old=$2; log=$3; shift 3\n"
      "mount -t tmpfs -o size=" + std::to_string(kib) + "k tmpfs \"$d\"\n"
      "cp \"$old\" \"$d/target\"; chmod 640 \"$d/target\"; cd \"$d\"\n"
      "before=$(stat -c '%i %a' target)\n"
      "set +e\n"
      "VEXLOR=keyiter:100 \"$@\" >\"$log\" 2>&1\n"
      "echo \"exit $?\"\n"
      "[ \"$before\" = \"$(stat -c '%i %a' target)\" ] && cmp -s \"$old\" target && echo kept\n"
      "ls -A | sed 's/^/left /'\n";
  std::vector<std::string> argv = {"-m", "sh", "-c", script, "sh", folder, old, log, VEXLOR_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions o;
  o.program = unsharePath();
  const RunResult shell = runVexlor(argv, o);
  Observation seen;
  std::istringstream lines(shell.out);
  bool sawExit = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("exit ")) {
      seen.result.exitCode = std::atoi(line.c_str() + 5);
      sawExit = true;
    } else if (line == "kept") {
      seen.targetKept = true;
    } else if (line.starts_with("left ")) {
      seen.left.push_back(line.substr(5));
    }
  }
  EXPECT_TRUE(sawExit) << "the namespace could not be set up:\n" << shell.out << shell.err;
  seen.result.out = testing::readText(log);
  if (!seen.targetKept) seen.targetChange = "changed in the namespace";
  return seen;
}

TEST_F(OutputCommit, FailedRunLeavesTheTargetAsItWasAndNothingBehind) {
  const FailureCase cases[] = {
      {"damaged first block", false, Fault::damagedFirstBlock},
      {"damaged third block", false, Fault::damagedThirdBlock},
      {"container cut inside the third block", false, Fault::truncated},
      {"wrong pass phrase", false, Fault::wrongPhrase},
      {"decrypting, file-size limit at the end of the first block", false, Fault::fileSizeLimit, kChunk},
      {"decrypting, file-size limit inside the second block", false, Fault::fileSizeLimit, kChunk + 17},
      {"encrypting, file-size limit at the end of the first block", true, Fault::fileSizeLimit,
       kHeader + kVrnd + kBlock},
      {"encrypting, file-size limit inside the second block", true, Fault::fileSizeLimit,
       kHeader + kVrnd + kBlock + 5000},
      {"encrypting, file-size limit with its signal", true, Fault::fileSizeLimit, kHeader + kVrnd + 5000, SIGXFSZ},
      {"decrypting onto a full disk", false, Fault::fullDisk, 64},
      {"encrypting onto a full disk", true, Fault::fullDisk, 64},
      {"decrypting, SIGINT", false, Fault::signal, 0, SIGINT},
      {"decrypting, SIGTERM", false, Fault::signal, 0, SIGTERM},
      {"decrypting, SIGHUP", false, Fault::signal, 0, SIGHUP},
      {"decrypting, SIGQUIT", false, Fault::signal, 0, SIGQUIT},
      {"decrypting, SIGKILL", false, Fault::signal, 0, SIGKILL},
      {"encrypting, SIGTERM", true, Fault::signal, 0, SIGTERM},
      {"encrypting, SIGKILL", true, Fault::signal, 0, SIGKILL},
  };
  makeLargeInput();
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.fault == Fault::fullDisk && !canMountPrivately()) {
      std::printf("note: \"%s\" needs root, unshare and mount namespaces; not run here\n", c.what);
      continue;
    }
    TempDir folder;
    const std::string old = file(c.encrypting ? "older.vlk" : "older.txt");
    const std::string input = c.encrypting ? (c.fault == Fault::signal ? "large" : "plain") : containerFor(c.fault);
    const std::vector<std::string> args = {c.encrypting ? "-e" : "-d", "-f", "-k",
                                           c.fault == Fault::wrongPhrase ? "wrong phrase" : kPhrase, file(input),
                                           "target"};
    const std::string log = folder.path() + ".log";

    Observation seen;
    if (c.fault == Fault::fullDisk) {
      seen = runOnFullDisk(folder.path(), old, args, c.limit, log);
    } else {
      testing::writeFile(folder.file("target"), readFile(old));
      ASSERT_EQ(chmod(folder.file("target").c_str(), 0640), 0);
      const FileState before = stateOf(folder.file("target"));
      Launch l{args, folder.path(), log};
      if (c.fault == Fault::fileSizeLimit) {
        l.fileSizeLimit = static_cast<rlim_t>(c.limit);
        l.ignoreFileSizeSignal = c.sig == 0;
      }
      const pid_t pid = start(l);
      if (c.fault == Fault::signal) seen.ran = signalWhileWriting(pid, folder.path(), "target", c.sig);
      seen.result = finish(pid, l);
      const FileState after = stateOf(folder.file("target"));
      seen.targetKept = after == before;
      seen.targetChange = ::testing::PrintToString(before) + " became " + ::testing::PrintToString(after);
      seen.left = listDir(folder.path());
    }
    unlink(log.c_str());

    ASSERT_TRUE(seen.ran) << "the run ended before the signal:\n" << seen.result.out;
    const RunResult& r = seen.result;
    if (c.sig != 0) {
      EXPECT_EQ(r.signal, c.sig) << r.out;
    } else {
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_NE(r.out.find(c.encrypting ? "ENCRYPTION FAILED" : "DECRYPTION FAILED"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("kept in"), std::string::npos) << r.out;
    }
    EXPECT_TRUE(seen.targetKept) << seen.targetChange;
    // Only SIGKILL, which no program can answer, may leave the temporary file.
    if (c.sig == SIGKILL && seen.left.size() == 2) {
      EXPECT_TRUE(isTemporaryOf(seen.left[0], "target")) << seen.left[0];
      EXPECT_EQ(seen.left[1], "target");
    } else {
      EXPECT_EQ(seen.left, Names{"target"});
    }
  }
}

// Into a name that was free, a failed run leaves nothing: no cut container,
// and no cut plain text that a script could take for the whole file.  A
// decryption that damage ended says that the recovery delivers every intact
// block; one that a wrong phrase or a full disk ended does not.
TEST_F(OutputCommit, FailedRunIntoANewNameLeavesNoFile) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    rlim_t limit;
    bool damaged;
  };
  const Case cases[] = {
      {"encrypting, file-size limit", {"-e", "-k", kPhrase, file("plain"), "out"}, kHeader + kVrnd + kBlock + 5000,
       false},
      {"damaged first block", {"-d", "-k", kPhrase, file("first-damaged.vlk"), "out"}, RLIM_INFINITY, true},
      {"wrong pass phrase", {"-d", "-k", "not it", file("sealed.vlk"), "out"}, RLIM_INFINITY, false},
      {"damaged third block", {"-d", "-k", kPhrase, file("third-damaged.vlk"), "out"}, RLIM_INFINITY, true},
      {"container cut inside the third block", {"-d", "-k", kPhrase, file("cut.vlk"), "out"}, RLIM_INFINITY, true},
      {"decrypting, file-size limit inside the second block", {"-d", "-k", kPhrase, file("sealed.vlk"), "out"},
       kChunk + 17, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    Launch l{c.args, folder.path(), folder.path() + ".log"};
    l.fileSizeLimit = c.limit;
    const RunResult r = launch(l);
    unlink(l.log.c_str());
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(listDir(folder.path()), Names{}) << r.out;
    EXPECT_EQ(r.out.find("kept in"), std::string::npos) << r.out;
    const std::string pointer = "use -dr to recover every intact block\n\n# # # # #  DECRYPTION FAILED";
    EXPECT_EQ(r.out.find(pointer) != std::string::npos, c.damaged) << r.out;
  }
}

// --- concurrent runs --------------------------------------------------------------------

TEST_F(OutputCommit, ConcurrentEncryptionsToOneTargetLeaveOneWholeContainer) {
  TempDir folder;
  const Bytes a = testing::randomBytes(6 << 20, 31);
  const Bytes b = testing::randomBytes(6 << 20, 32);
  testing::writeFile(folder.file("a"), a);
  testing::writeFile(folder.file("b"), b);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Launch first{{"-e", "-f", "-k", kPhrase, "a", "shared.vlk"}, folder.path(), folder.path() + ".log1"};
    Launch second{{"-e", "-f", "-k", kPhrase, "b", "shared.vlk"}, folder.path(), folder.path() + ".log2"};
    const pid_t p1 = start(first);
    const pid_t p2 = start(second);
    const RunResult r1 = finish(p1, first);
    const RunResult r2 = finish(p2, second);
    unlink(first.log.c_str());
    unlink(second.log.c_str());
    EXPECT_EQ(r1.exitCode, 0) << r1.out;
    EXPECT_EQ(r2.exitCode, 0) << r2.out;

    const RunResult d = runVexlor({"-d", "-f", "-k", kPhrase, "shared.vlk", "back"}, inDir(folder));
    ASSERT_EQ(d.exitCode, 0) << d.out;
    EXPECT_EQ(d.out.find("superfluous"), std::string::npos) << "data after the last block:\n" << d.out;
    const Bytes back = readFile(folder.file("back"));
    EXPECT_TRUE(back == a || back == b) << back.size() << " bytes, neither input";
    EXPECT_EQ(listDir(folder.path()), (Names{"a", "b", "back", "shared.vlk"}));
  }
}

// Runs without -f into one free name, started together: exactly one takes
// the name, with its whole container, and every other ends with the message
// of an existing target, whether it found the name taken at its start or at
// its end, and leaves no temporary file.
TEST_F(OutputCommit, ConcurrentRunsWithoutForceLeaveOneWinnerAndNothingReplaced) {
  constexpr int kRuns = 8;
  TempDir folder;
  std::vector<Bytes> inputs;
  Names expected = {"shared.vlk"};
  for (int i = 0; i < kRuns; ++i) {
    inputs.push_back(testing::randomBytes(1 << 20, 40 + static_cast<std::uint32_t>(i)));
    testing::writeFile(folder.file("in" + std::to_string(i)), inputs.back());
    expected.push_back("in" + std::to_string(i));
  }
  std::sort(expected.begin(), expected.end());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<Launch> launches;
    for (int i = 0; i < kRuns; ++i) {
      launches.push_back({{"-e", "-k", kPhrase, "in" + std::to_string(i), "shared.vlk"}, folder.path(),
                          folder.path() + ".log" + std::to_string(i)});
    }
    std::vector<pid_t> pids;
    for (const Launch& l : launches) pids.push_back(start(l));
    int winner = -1;
    for (int i = 0; i < kRuns; ++i) {
      const RunResult r = finish(pids[static_cast<std::size_t>(i)], launches[static_cast<std::size_t>(i)]);
      unlink(launches[static_cast<std::size_t>(i)].log.c_str());
      if (r.exitCode == 0) {
        EXPECT_EQ(winner, -1) << "two runs took the name";
        winner = i;
        continue;
      }
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_NE(r.out.find("error: shared.vlk exists; -f replaces it\n"), std::string::npos) << r.out;
    }
    ASSERT_NE(winner, -1) << "no run took the name";
    const RunResult d = runVexlor({"-d", "-k", kPhrase, "shared.vlk", "-"}, inDir(folder));
    ASSERT_EQ(d.exitCode, 0) << d.err;
    EXPECT_TRUE(Bytes(d.out.begin(), d.out.end()) == inputs[static_cast<std::size_t>(winner)])
        << "not the container of the run that succeeded";
    EXPECT_EQ(listDir(folder.path()), expected);
    unlink(folder.file("shared.vlk").c_str());
  }
}

// Writes `bytes` into the FIFO at `path` in two parts, and between them, once
// the run writes its output under a temporary name, makes `target` with
// someone else's content, as another process would.  False when the run
// never got that far.
bool feedWithALatecomer(const std::string& path, const Bytes& bytes, const std::string& folder,
                        const std::string& target) {
  const int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0) return false;
  const std::size_t half = bytes.size() / 2;
  bool written = write(fd, bytes.data(), half) == static_cast<ssize_t>(half);
  bool seen = false;
  for (const long long deadline = testing::monotonicMillis() + 60000; written && !seen;) {
    for (const std::string& name : listDir(folder)) seen = seen || isTemporaryOf(name, target);
    if (!seen && testing::monotonicMillis() > deadline) break;
    if (!seen) sleepMillis(1);
  }
  if (seen) testing::writeText(folder + "/" + target, "someone else's\n");
  written = written && write(fd, bytes.data() + half, bytes.size() - half) == static_cast<ssize_t>(bytes.size() - half);
  close(fd);
  return seen && written;
}

// A file that another process puts at the target name while a run works is
// replaced only with -f: without it the run ends with the message of an
// existing target, the file keeps its bytes, and no temporary file stays.
TEST_F(OutputCommit, TargetMadeWhileTheRunWorksIsReplacedOnlyWithForce) {
  for (const bool encrypting : {true, false}) {
    for (const bool force : {false, true}) {
      SCOPED_TRACE(std::string(encrypting ? "encrypting" : "decrypting") + (force ? " with -f" : " without -f"));
      TempDir folder;
      ASSERT_EQ(mkfifo(folder.file("in").c_str(), 0600), 0);
      std::vector<std::string> args = {encrypting ? "-e" : "-d", "-k", kPhrase, "in", "target"};
      if (force) args.insert(args.begin() + 1, "-f");
      const Launch l{args, folder.path(), folder.path() + ".log"};
      const pid_t pid = start(l);
      const bool fed = feedWithALatecomer(folder.file("in"), encrypting ? *plain_ : readFile(file("sealed.vlk")),
                                          folder.path(), "target");
      const RunResult r = finish(pid, l);
      unlink(l.log.c_str());
      ASSERT_TRUE(fed) << r.out;
      EXPECT_EQ(listDir(folder.path()), (Names{"in", "target"}));
      if (!force) {
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find("error: target exists; -f replaces it\n"), std::string::npos) << r.out;
        EXPECT_EQ(testing::readText(folder.file("target")), "someone else's\n");
        continue;
      }
      EXPECT_EQ(r.exitCode, 0) << r.out;
      if (encrypting) {
        const RunResult d = runVexlor({"-d", "-k", kPhrase, "target", "-"}, inDir(folder));
        EXPECT_TRUE(Bytes(d.out.begin(), d.out.end()) == *plain_) << d.err;
      } else {
        EXPECT_TRUE(readFile(folder.file("target")) == *plain_);
      }
    }
  }
}

// --- what the target name is ------------------------------------------------------------

// A symbolic link at the target name is an existing target, dangling or
// not: the question is asked, and the output replaces the link itself.  The
// file behind the link, and any other name of a replaced file, keep the old
// content.
TEST_F(OutputCommit, TargetNameIsReplacedNeverFollowed) {
  struct Case {
    const char* what;
    bool encrypting;
    bool dangling;
  };
  for (const Case& c : {Case{"decrypting onto a link to a file", false, false},
                        Case{"decrypting onto a dangling link", false, true},
                        Case{"encrypting onto a link to a container", true, false},
                        Case{"encrypting onto a dangling link", true, true}}) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    const std::string old = file(c.encrypting ? "older.vlk" : "older.txt");
    ASSERT_EQ(symlink("elsewhere", folder.file("target").c_str()), 0);
    if (!c.dangling) testing::writeFile(folder.file("elsewhere"), readFile(old));
    const std::vector<std::string> base = {"-k", kPhrase, file(c.encrypting ? "plain" : "sealed.vlk"), "target"};
    std::vector<std::string> ask = {c.encrypting ? "-e" : "-d"};
    ask.insert(ask.end(), base.begin(), base.end());
    std::vector<std::string> force = {c.encrypting ? "-e" : "-d", "-f"};
    force.insert(force.end(), base.begin(), base.end());

    // The link is an existing target: without -f (and with no terminal to
    // ask on) the run ends and leaves it.
    RunResult r = runVexlor(ask, inDir(folder));
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(r.out, "error: target exists; -f replaces it\n");
    EXPECT_TRUE(stateOf(folder.file("target")).symlink);

    r = runVexlor(force, inDir(folder));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const FileState now = stateOf(folder.file("target"));
    EXPECT_FALSE(now.symlink);
    if (c.encrypting) {
      const RunResult d = runVexlor({"-d", "-k", kPhrase, "target", "back"}, inDir(folder));
      ASSERT_EQ(d.exitCode, 0) << d.out;
      EXPECT_TRUE(readFile(folder.file("back")) == *plain_);
    } else {
      EXPECT_TRUE(now.bytes == *plain_);
    }
    if (c.dangling) {
      EXPECT_FALSE(fileExists(folder.file("elsewhere"))) << "written through the link";
    } else {
      EXPECT_TRUE(readFile(folder.file("elsewhere")) == readFile(old)) << "written through the link";
    }
  }

  // A hard link is another name of the same file: replacing one name puts a
  // new file there and leaves the other name with the old content.
  TempDir folder;
  testing::writeFile(folder.file("target"), readFile(file("older.txt")));
  ASSERT_EQ(link(folder.file("target").c_str(), folder.file("second name").c_str()), 0);
  const RunResult r = runVexlor({"-d", "-f", "-k", kPhrase, file("sealed.vlk"), "target"}, inDir(folder));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(readFile(folder.file("target")) == *plain_);
  EXPECT_TRUE(readFile(folder.file("second name")) == readFile(file("older.txt")));
}

// Outputs that are not files of a folder are written in place: nothing is
// renamed there, and nothing is left next to them.
TEST_F(OutputCommit, DevicesPipesAndStandardOutputAreWrittenInPlace) {
  for (const char* direction : {"-e", "-d"}) {
    SCOPED_TRACE(direction);
    const std::string input = file(direction[1] == 'e' ? "plain" : "sealed.vlk");
    const RunResult r = runVexlor({direction, "-f", "-k", kPhrase, input, "/dev/null"}, inDir(*suite_));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    for (const std::string& name : listDir("/dev")) EXPECT_FALSE(isTemporaryOf(name, "null")) << name;
  }

  // Standard output is a pipe here; -q keeps the messages out of the data.
  const RunResult out = runVexlor({"-d", "-f", "-q", "-k", kPhrase, file("sealed.vlk"), "/dev/stdout"}, inDir(*suite_));
  EXPECT_EQ(out.exitCode, 0) << out.err;
  EXPECT_TRUE(Bytes(out.out.begin(), out.out.end()) == *plain_) << out.out.size() << " bytes";

  TempDir folder;
  ASSERT_EQ(mkfifo(folder.file("pipe").c_str(), 0600), 0);
  Bytes received;
  std::thread reader([&] {
    const int fd = open(folder.file("pipe").c_str(), O_RDONLY);
    char buf[65536];
    for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;) received.insert(received.end(), buf, buf + n);
    if (fd >= 0) close(fd);
  });
  const RunResult r = runVexlor({"-d", "-f", "-k", kPhrase, file("sealed.vlk"), "pipe"}, inDir(folder));
  reader.join();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(received == *plain_) << received.size() << " bytes";
  struct stat st;
  ASSERT_EQ(lstat(folder.file("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(listDir(folder.path()), Names{"pipe"});
}

// --- two names where one was meant ------------------------------------------------------

// `vexlor -e -f *.txt` with two files would take the second for the output;
// so would `vexlor -f -k pw *.vlk` with two containers.  A run that would
// replace a plain file with a container, or a container with plain text, is
// refused before any key is derived, with -f or without.
TEST_F(OutputCommit, SecondNameOfTheOtherKindIsRefused) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string message;
  };
  const std::string encrypting =
      "error: the second name is the output file: encrypting a.txt would replace b.txt, which is not a container\n";
  const std::string decrypting =
      "error: the second name is the output file: decrypting a.vlk would replace the container b.vlk\n";
  const Case cases[] = {
      {"-e onto a plain file", {"-e", "-k", kPhrase, "a.txt", "b.txt"}, encrypting},
      {"-e -f onto a plain file", {"-e", "-f", "-k", kPhrase, "a.txt", "b.txt"}, encrypting},
      {"-e -f without a phrase", {"-e", "-f", "a.txt", "b.txt"}, encrypting},
      {"detected encryption", {"-f", "-k", kPhrase, "a.txt", "b.txt"}, encrypting},
      {"-d onto a container", {"-d", "-k", kPhrase, "a.vlk", "b.vlk"}, decrypting},
      {"-d -f onto a container", {"-d", "-f", "-k", kPhrase, "a.vlk", "b.vlk"}, decrypting},
      {"detected decryption with -f", {"-f", "-k", kPhrase, "a.vlk", "b.vlk"}, decrypting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    testing::writeFile(folder.file("a.txt"), *plain_);
    testing::writeText(folder.file("b.txt"), "another plain file\n");
    testing::writeFile(folder.file("a.vlk"), readFile(file("sealed.vlk")));
    testing::writeFile(folder.file("b.vlk"), readFile(file("older.vlk")));
    const FileState before = stateOf(folder.file(c.args.back()));
    const RunResult r = runVexlor(c.args, inDir(folder));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, c.message);
    EXPECT_TRUE(stateOf(folder.file(c.args.back())) == before);
    EXPECT_EQ(listDir(folder.path()), (Names{"a.txt", "a.vlk", "b.txt", "b.vlk"}));
  }

  // Names from a folder, as a wildcard gives them, are shown with their
  // control characters escaped.
  TempDir folder;
  testing::writeFile(folder.file("a.txt"), *plain_);
  testing::writeText(folder.file("b\x1b[2J\\x.txt"), "another plain file\n");
  const RunResult r = runVexlor({"-e", "-f", "-k", kPhrase, "a.txt", "b\x1b[2J\\x.txt"}, inDir(folder));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "error: the second name is the output file: encrypting a.txt would replace b\\e[2J\\x.txt, "
                   "which is not a container\n");
}

// What -f was for stays possible: a newer container over an older one, a
// plain file over an older plain file, and either into an empty file such
// as mktemp makes.
TEST_F(OutputCommit, OrdinaryReplacementsStillWork) {
  TempDir folder;
  testing::writeFile(folder.file("out.vlk"), readFile(file("older.vlk")));
  testing::writeFile(folder.file("out"), readFile(file("older.txt")));
  RunResult r = runVexlor({"-e", "-f", "-k", kPhrase, file("plain"), "out.vlk"}, inDir(folder));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  r = runVexlor({"-d", "-f", "-k", kPhrase, "out.vlk", "out"}, inDir(folder));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(readFile(folder.file("out")) == *plain_);

  testing::writeText(folder.file("empty.vlk"), "");
  testing::writeText(folder.file("empty"), "");
  r = runVexlor({"-e", "-f", "-k", kPhrase, file("plain"), "empty.vlk"}, inDir(folder));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  r = runVexlor({"-d", "-f", "-k", kPhrase, "empty.vlk", "empty"}, inDir(folder));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(readFile(folder.file("empty")) == *plain_);
  EXPECT_EQ(listDir(folder.path()), (Names{"empty", "empty.vlk", "out", "out.vlk"}));
}

// --- durability -------------------------------------------------------------------------

std::optional<std::string> findStrace() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (access(path, X_OK) == 0) return std::string(path);
  }
  return std::nullopt;
}

// The new file reaches the device before its name does, and the new name
// before the run reports success: fsync of the file, rename, fsync of the
// folder, in this order.
TEST_F(OutputCommit, FileIsSyncedBeforeTheRenameAndTheFolderAfter) {
  const std::optional<std::string> strace = findStrace();
  if (!strace) GTEST_SKIP() << "strace is not installed";
  TempDir folder;
  char real[PATH_MAX];
  ASSERT_NE(realpath(folder.path().c_str(), real), nullptr);
  const std::string where = real;
  for (const auto& [direction, input, target] :
       {std::tuple{"-e", file("plain"), std::string("out.vlk")}, std::tuple{"-d", file("sealed.vlk"), std::string("out")}}) {
    SCOPED_TRACE(direction);
    const std::string trace = folder.path() + ".trace";
    RunOptions o = inDir(folder);
    o.program = *strace;
    o.env["ASAN_OPTIONS"] = "detect_leaks=0";  // the leak check cannot run under a tracer
    const RunResult r = runVexlor({"-f", "-y", "-o", trace, "-e", "trace=fsync,fdatasync,rename,renameat,renameat2",
                                   VEXLOR_BINARY, direction, "-k", kPhrase, input, target},
                                  o);
    if (r.exitCode != 0 && r.out.find("bytes at") == std::string::npos) {
      GTEST_SKIP() << "strace cannot trace here:\n" << r.out << r.err;
    }
    const std::vector<std::string> calls = testing::lines(testing::readText(trace));
    unlink(trace.c_str());
    const std::string temporary = where + "/." + target + "-";
    long fileSync = -1, rename = -1, folderSync = -1;
    for (long i = 0; i < static_cast<long>(calls.size()); ++i) {
      const std::string& call = calls[i];
      const bool sync = call.find("fsync(") != std::string::npos || call.find("fdatasync(") != std::string::npos;
      if (sync && call.find("<" + temporary) != std::string::npos && fileSync < 0) fileSync = i;
      if (call.find("rename") != std::string::npos && call.find("\"." + target + "-") != std::string::npos &&
          call.find("\"" + target + "\"") != std::string::npos && call.find("= 0") != std::string::npos) {
        rename = i;
      }
      if (sync && call.find("<" + where + ">") != std::string::npos && rename >= 0) folderSync = i;
    }
    std::string all;
    for (const std::string& call : calls) all += call + "\n";
    EXPECT_GE(fileSync, 0) << all;
    EXPECT_GT(rename, fileSync) << all;
    EXPECT_GT(folderSync, rename) << all;
    EXPECT_EQ(listDir(folder.path()).size(), direction[1] == 'e' ? 1u : 2u);
  }
}

}  // namespace
}  // namespace vexlor
