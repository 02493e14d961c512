// Job control at the terminal: Ctrl-Z (or a SIGSTOP) wherever the program
// holds the keyboard stops it as a job, with the terminal given back as it
// was, and continuing it takes the keyboard again, so that no key of the
// pass phrase is ever echoed.  Without job control (an orphaned process
// group, where the kernel discards stops) the program neither stops nor
// spins nor echoes.
//
// The job-control runs go through vexlor_job_shell, which starts the
// program in a process group of its own in the foreground, as a shell does,
// and continues it when "fg" is typed.  A plain PtySession runs the program
// as the leader of a session of its own: an orphaned process group.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/proc_status.h"
#include "support/pty_session.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::cpuTicks;
using testing::processState;
using testing::PtySession;
using testing::RunOptions;
using testing::runVexlor;
using testing::TempDir;
using testing::waitUntil;

const std::map<std::string, std::string> kFast = {{"VEXLOR", "keyiter:100"}};
// A derivation of a few seconds, long enough to be stopped in the middle.
const std::map<std::string, std::string> kLong = {{"VEXLOR", "keyiter:8000000"}};
// Typed in two halves, one before and one after the stop; neither half may
// ever be on the screen.
const std::string kFirstHalf = "Kq9";
const std::string kSecondHalf = "Vj4w";
const std::string kPhrase = kFirstHalf + kSecondHalf;

class JobControl : public ::testing::Test {
 protected:
  void SetUp() override {
    plain_ = testing::randomBytes(40000, 77);
    testing::writeFile(dir_.file("plain.txt"), plain_);
  }

  // The program as a job of vexlor_job_shell; pid_ is the program's.
  void startJob(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = kFast) {
    std::vector<std::string> all = {VEXLOR_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    s_ = std::make_unique<PtySession>(all, dir_.path(), env, VEXLOR_JOB_SHELL);
    ASSERT_TRUE(s_->waitFor("[job ")) << s_->output();
    ASSERT_TRUE(s_->waitFor("]", 5000, s_->output().find("[job "))) << s_->output();
    pid_ = std::stoi(s_->output().substr(s_->output().find("[job ") + 5));
  }

  // The program as the leader of its own session, with no job control.
  void startOrphaned(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = kFast) {
    s_ = std::make_unique<PtySession>(args, dir_.path(), env);
    pid_ = s_->pid();
  }

  bool keyboardTaken() const { return !s_->echoOn() && s_->canonicalOff(); }

  // Stops the job with Ctrl-Z or SIGSTOP and continues it with "fg".
  void stopAndContinue(bool withCtrlZ) {
    const std::size_t from = s_->output().size();
    if (withCtrlZ) {
      s_->type("\x1a");
    } else {
      kill(pid_, SIGSTOP);
    }
    EXPECT_TRUE(waitUntil([&] { return processState(pid_) == 'T'; }, 1000))
        << "not stopped within a second, state " << processState(pid_);
    ASSERT_TRUE(s_->waitFor("[stopped by signal ", 5000, from)) << s_->output().substr(from);
    ASSERT_TRUE(s_->waitFor("]", 5000, s_->output().find("[stopped by signal ", from)))
        << s_->output().substr(from);
    const std::string report = s_->output().substr(from);
    if (withCtrlZ) {
      // The program gave the terminal back before it stopped.  A SIGSTOP
      // cannot be caught, so there the shell alone puts its mode back.
      EXPECT_NE(report.find("[stopped by signal " + std::to_string(SIGTSTP) + ", echo on]"),
                std::string::npos)
          << report;
    }
    s_->type("fg\r");
    ASSERT_TRUE(s_->waitFor("[continued]", 5000, from)) << s_->output().substr(from);
    EXPECT_TRUE(waitUntil([&] { return keyboardTaken(); }, 1000)) << "keyboard not taken back";
    EXPECT_NE(processState(pid_), 'T');
  }

  // Types the phrase at the encryption prompt and its confirmation.
  void typePhraseTwice() {
    ASSERT_TRUE(s_->waitFor("it will not be displayed:")) << s_->output();
    s_->type(kPhrase + "\r");
    ASSERT_TRUE(s_->waitFor("unmatching as '#'")) << s_->output();
    s_->type(kPhrase + "\r");
  }

  void expectPhraseNeverShown() {
    const std::string screen = s_->screen();
    EXPECT_EQ(screen.find(kFirstHalf), std::string::npos) << screen;
    EXPECT_EQ(screen.find(kSecondHalf), std::string::npos) << screen;
  }

  // plain.vlk opens with the phrase and gives back plain.txt.
  void expectContainerOpens() {
    RunOptions o;
    o.cwd = dir_.path();
    const auto r = runVexlor({"-d", "-f", "-k", kPhrase, "plain.vlk", "back.txt"}, o);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(testing::readFile(dir_.file("back.txt")), plain_);
  }

  TempDir dir_;
  std::vector<std::uint8_t> plain_;
  std::unique_ptr<PtySession> s_;
  pid_t pid_ = -1;
};

// Ctrl-Z halfway through the phrase, and a SIGSTOP from elsewhere followed
// by fg, which only a SIGCONT handler notices.
TEST_F(JobControl, StoppedAtThePromptAndContinued) {
  for (const bool withCtrlZ : {true, false}) {
    SCOPED_TRACE(withCtrlZ ? "Ctrl-Z" : "SIGSTOP");
    std::remove(dir_.file("plain.vlk").c_str());
    startJob({"-e", "plain.txt", "plain.vlk"});
    ASSERT_TRUE(s_->waitFor("it will not be displayed:")) << s_->output();
    EXPECT_TRUE(keyboardTaken());
    s_->type(kFirstHalf);
    stopAndContinue(withCtrlZ);
    s_->type(kSecondHalf + "\r");
    ASSERT_TRUE(s_->waitFor("unmatching as '#'")) << s_->output();
    // Stopped and continued twice on the same prompt.
    stopAndContinue(withCtrlZ);
    s_->type(kPhrase + "\r");
    EXPECT_EQ(s_->wait(), 0) << s_->output();
    EXPECT_NE(s_->output().find("[exit 0]"), std::string::npos) << s_->output();
    expectPhraseNeverShown();
    expectContainerOpens();
  }
}

TEST_F(JobControl, StoppedAtTheOverwriteQuestionAndContinued) {
  // An empty file: it holds nothing the two-name check would protect, so the
  // question is asked.
  testing::writeText(dir_.file("plain.vlk"), "");
  startJob({"-e", "plain.txt", "plain.vlk"});
  ASSERT_TRUE(s_->waitFor("replace plain.vlk? [y]es, [n]o:")) << s_->output();
  stopAndContinue(true);
  s_->type("y");
  typePhraseTwice();
  EXPECT_EQ(s_->wait(), 0) << s_->output();
  expectPhraseNeverShown();
  expectContainerOpens();
}

TEST_F(JobControl, StoppedInTheHelpAndContinued) {
  startJob({});
  ASSERT_TRUE(s_->waitFor("press")) << s_->output();
  stopAndContinue(true);
  // The page keys reach the program again, one by one.
  s_->type("3");
  ASSERT_TRUE(s_->waitFor("press '4' for more")) << s_->output();
  stopAndContinue(true);
  s_->type("x");
  EXPECT_EQ(s_->wait(), 1) << s_->output();
}

// During a long key derivation: the stopped program uses no CPU, and the
// run completes after it was continued.
TEST_F(JobControl, StoppedDuringALongRunAndContinued) {
  std::remove(dir_.file("plain.vlk").c_str());
  startJob({"-e", "plain.txt", "plain.vlk"}, kLong);
  typePhraseTwice();
  ASSERT_TRUE(s_->waitFor("hashing...", 20000)) << s_->output();
  s_->type("\x1a");
  ASSERT_TRUE(waitUntil([&] { return processState(pid_) == 'T'; }, 1000)) << processState(pid_);
  const long long before = cpuTicks(pid_);
  ASSERT_TRUE(s_->waitFor("echo on]")) << s_->output();
  ::usleep(300 * 1000);
  EXPECT_EQ(cpuTicks(pid_), before) << "a stopped job works on";
  s_->type("fg\r");
  ASSERT_TRUE(s_->waitFor("[continued]")) << s_->output();
  EXPECT_TRUE(waitUntil([&] { return keyboardTaken(); }, 1000));
  EXPECT_EQ(s_->wait(120000), 0) << s_->output();
  EXPECT_NE(s_->output().find("hashed 8000000 iterations"), std::string::npos) << s_->output();
  expectPhraseNeverShown();
  expectContainerOpens();
}

// Without job control Ctrl-Z stops nothing: the program goes on at once,
// idle at the prompt and with the keyboard still its own.
TEST_F(JobControl, OrphanedProcessGroupNeitherStopsNorSpinsNorEchoes) {
  std::remove(dir_.file("plain.vlk").c_str());
  startOrphaned({"-e", "plain.txt", "plain.vlk"});
  ASSERT_TRUE(s_->waitFor("it will not be displayed:")) << s_->output();
  s_->type(kFirstHalf);
  s_->type("\x1a");
  ::usleep(100 * 1000);
  const long long before = cpuTicks(pid_);
  ::usleep(500 * 1000);
  // Polling the keyboard every 10 ms costs next to nothing; the endless
  // signal loop took most of a core.
  EXPECT_LE(cpuTicks(pid_) - before, 10);
  EXPECT_NE(processState(pid_), 'T');
  EXPECT_TRUE(keyboardTaken());
  s_->type(kSecondHalf + "\r");
  ASSERT_TRUE(s_->waitFor("unmatching as '#'")) << s_->output();
  s_->type("\x1a");
  s_->type(kPhrase + "\r");
  EXPECT_EQ(s_->wait(), 0) << s_->output();
  expectPhraseNeverShown();
  expectContainerOpens();
}

TEST_F(JobControl, OrphanedProcessGroupCompletesALongRunAfterCtrlZ) {
  std::remove(dir_.file("plain.vlk").c_str());
  startOrphaned({"-e", "plain.txt", "plain.vlk"}, kLong);
  typePhraseTwice();
  ASSERT_TRUE(s_->waitFor("hashing...", 20000)) << s_->output();
  s_->type("\x1a");
  ::usleep(200 * 1000);
  EXPECT_NE(processState(pid_), 'T');
  EXPECT_TRUE(keyboardTaken());
  EXPECT_EQ(s_->wait(120000), 0) << s_->output();
  expectPhraseNeverShown();
  expectContainerOpens();
}

}  // namespace
}  // namespace vexlor
