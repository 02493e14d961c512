// What another user, or a crash, can learn of a running program: no core
// file, the secrets locked into memory, and a pass phrase given with -k gone
// from the command line that every user can read in /proc.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/proc_status.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::procFile;
using testing::TempDir;
using testing::waitUntil;

const std::string kPhrase = "Wombat-Kettle 83 glide";

// The program started in `dir` with output to out.txt there, left running.
class Running {
 public:
  Running(const TempDir& dir, const std::vector<std::string>& args, const std::string& settings,
          bool unlimitedCores)
      : out_(dir.file("out.txt")) {
    pid_ = fork();
    if (pid_ == 0) {
      if (unlimitedCores) {
        struct rlimit all = {RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_CORE, &all);
      }
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      testing::execInChild(VEXLOR_BINARY, args, dir.path(), true, {{"VEXLOR", settings}});
    }
  }
  ~Running() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  // What it printed so far; empty before it has started.
  std::string output() const {
    std::ifstream in(out_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Sends the signal and returns the wait status.
  int signalAndWait(int sig) {
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }

 private:
  std::string out_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

long vmLockedKiB(pid_t pid) {
  std::istringstream lines(procFile(pid, "status"));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

std::vector<std::string> coreFiles(const TempDir& dir) {
  std::vector<std::string> cores;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    if (e.path().filename().string().rfind("core", 0) == 0) cores.push_back(e.path().string());
  }
  return cores;
}

class ProcessHardening : public ::testing::Test {
 protected:
  void SetUp() override { testing::writeFile(dir_.file("plain.txt"), testing::randomBytes(5000, 3)); }

  // An encryption whose derivation runs for minutes, caught in the middle.
  std::unique_ptr<Running> startLongDerivation(bool unlimitedCores = false) {
    auto r = std::make_unique<Running>(dir_, std::vector<std::string>{"-e", "-k", kPhrase, "plain.txt", "plain.vlk"},
                                       "keyiter:2000000000", unlimitedCores);
    EXPECT_TRUE(waitUntil([&] { return r->output().find("hashing...") != std::string::npos; }, 20000))
        << r->output();
    return r;
  }

  TempDir dir_;
};

TEST_F(ProcessHardening, DuringTheDerivationNothingOfThePhraseIsVisible) {
  auto r = startLongDerivation();
  const pid_t pid = r->pid();

  std::string cmdline = procFile(pid, "cmdline");
  // The arguments are still there, so the file was read right...
  EXPECT_NE(cmdline.find(std::string("-k\0", 3)), std::string::npos);
  EXPECT_NE(cmdline.find("plain.txt"), std::string::npos);
  // ...but the phrase is zero bytes of its length.
  EXPECT_EQ(cmdline.find("Wombat"), std::string::npos);
  EXPECT_NE(cmdline.find(std::string("-k\0", 3) + std::string(kPhrase.size() + 1, '\0') + "plain.txt"),
            std::string::npos);

  std::istringstream limits(procFile(pid, "limits"));
  bool seen = false;
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max core file size", 0) != 0) continue;
    seen = true;
    std::istringstream fields(line.substr(std::string("Max core file size").size()));
    std::string soft, hard;
    fields >> soft >> hard;
    EXPECT_EQ(soft, "0") << line;
    EXPECT_EQ(hard, "0") << line;
  }
  EXPECT_TRUE(seen) << procFile(pid, "limits");

#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer turns mlock() into a no-op.
  (void)vmLockedKiB;
#else
  EXPECT_GT(vmLockedKiB(pid), 0) << procFile(pid, "status");
#endif
}

TEST_F(ProcessHardening, AQuitSignalLeavesNoCoreFile) {
  // That this system writes core files at all, or the check proves nothing.
  {
    TempDir probe;
    const pid_t pid = fork();
    if (pid == 0) {
      struct rlimit all = {RLIM_INFINITY, RLIM_INFINITY};
      setrlimit(RLIMIT_CORE, &all);
      if (chdir(probe.path().c_str()) != 0) _exit(126);
      signal(SIGQUIT, SIG_DFL);
      raise(SIGQUIT);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFSIGNALED(status) || !WCOREDUMP(status)) GTEST_SKIP() << "no core files on this system";
  }

  auto r = startLongDerivation(true);
  const int status = r->signalAndWait(SIGQUIT);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGQUIT);
  EXPECT_FALSE(WCOREDUMP(status));
  EXPECT_TRUE(coreFiles(dir_).empty()) << coreFiles(dir_)[0];
  EXPECT_FALSE(testing::fileExists(dir_.file("plain.vlk")));
}

}  // namespace
}  // namespace vexlor
