// Many outputs in the making at once, in one process: each one's temporary
// name is registered for removal by a signal that ends the program, and a
// committed output is no longer among them.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "file/output_file.h"
#include "platform/env.h"
#include "platform/pending_removals.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::TempDir;

constexpr int kWriters = 4;
constexpr int kOutputsPerWriter = 6;  // every second one committed

std::string targetName(int writer, int output) {
  return "out-" + std::to_string(writer) + "-" + std::to_string(output);
}

// One writer thread: opens its outputs, commits every second one, keeps the
// rest pending, and holds them until the process ends.
void writeOutputs(const std::string& folder, int writer, std::atomic<int>* ready) {
  std::vector<std::unique_ptr<OutputFile>> pending;
  for (int i = 0; i < kOutputsPerWriter; ++i) {
    const std::string name = targetName(writer, i);
    std::unique_ptr<OutputFile> out = OutputFile::open(*Env::Default(), folder + "/" + name, 0600);
    if (!out) _exit(20);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    if (out->write(bytes, static_cast<int>(name.size())) != 0) _exit(21);
    if (i % 2 == 0) {
      if (out->finish() != 0) _exit(22);
    } else {
      pending.push_back(std::move(out));
    }
  }
  ready->fetch_add(1);
  for (;;) pause();
}

// In a child: the program's handlers, the writers on their threads, then the
// signal to the whole process.  The child never returns from here.
[[noreturn]] void runWritersAndSignal(const std::string& folder, int sig) {
  installEndSignalHandlers();
  std::atomic<int> ready{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) writers.emplace_back(writeOutputs, folder, w, &ready);
  while (ready.load() < kWriters) usleep(1000);
  kill(getpid(), sig);
  for (;;) pause();
}

class PendingOutputs : public ::testing::TestWithParam<int> {};

TEST_P(PendingOutputs, AnEndingSignalRemovesEveryTemporaryAndKeepsEveryCommittedOutput) {
  const int sig = GetParam();
  TempDir dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) runWritersAndSignal(dir.path(), sig);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), sig);

  std::vector<std::string> committed;
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kOutputsPerWriter; i += 2) committed.push_back(targetName(w, i));
  }
  std::sort(committed.begin(), committed.end());
  EXPECT_EQ(testing::listDir(dir.path()), committed);
  for (const std::string& name : committed) EXPECT_EQ(testing::readText(dir.file(name)), name);
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, PendingOutputs, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

// In a child: a thread reserves a name, creates the file and arms its slot
// only a while later, with the ending signals blocked, as a writer on one
// of the program's threads does; the signal taken meanwhile on the main
// thread must wait for the slot and remove the file.
[[noreturn]] void signalWhileAnotherThreadCreates(const std::string& path) {
  installEndSignalHandlers();
  std::atomic<bool> created{false};
  std::thread creator([&] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    const int slot = reservePendingRemoval(path.c_str());
    if (slot < 0) _exit(30);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) _exit(31);
    created = true;
    usleep(20 * 1000);
    armPendingRemoval(slot);
    for (;;) pause();
  });
  while (!created.load()) usleep(1000);
  kill(getpid(), SIGINT);
  for (;;) pause();
}

TEST(PendingRemovals, ASignalWaitsForANameReservedOnAnotherThreadAndRemovesItsFile) {
  TempDir dir;
  const std::string path = dir.file(".target-in-the-making");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) signalWhileAnotherThreadCreates(path);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(testing::listDir(dir.path()).empty());
}

// A reserved name whose file could not be created is given back, and no
// signal removes that name afterwards.
TEST(PendingRemovals, AReservationGivenBackFreesItsSlot) {
  std::vector<int> slots;
  for (int i = 0; i < kPendingRemovalSlots; ++i) slots.push_back(reservePendingRemoval("reserved"));
  EXPECT_EQ(std::count(slots.begin(), slots.end(), -1), 0);
  EXPECT_EQ(registerPendingRemoval("no room"), -1);
  forgetPendingRemoval(slots[7]);
  EXPECT_EQ(registerPendingRemoval("room again"), slots[7]);
  for (int slot : slots) forgetPendingRemoval(slot);
}

// Beyond the table's bound a name is refused, not written over another's;
// a forgotten slot takes the next name.
TEST(PendingRemovals, TheTableRefusesBeyondItsBoundAndReusesForgottenSlots) {
  std::vector<int> slots;
  for (int i = 0; i < kPendingRemovalSlots; ++i) {
    const int slot = registerPendingRemoval(("name-" + std::to_string(i)).c_str());
    ASSERT_GE(slot, 0) << i;
    slots.push_back(slot);
  }
  std::sort(slots.begin(), slots.end());
  EXPECT_EQ(std::unique(slots.begin(), slots.end()), slots.end());
  EXPECT_EQ(registerPendingRemoval("one-too-many"), -1);

  forgetPendingRemoval(slots[5]);
  EXPECT_EQ(registerPendingRemoval("in-the-freed-slot"), slots[5]);
  EXPECT_EQ(registerPendingRemoval(std::string(kLongestPendingName, 'x').c_str()), -1);
  for (int slot : slots) forgetPendingRemoval(slot);
  forgetPendingRemoval(-1);
  const int longest = registerPendingRemoval(std::string(kLongestPendingName - 1, 'x').c_str());
  EXPECT_GE(longest, 0);
  forgetPendingRemoval(longest);
}

// More outputs than slots: those beyond the bound are written and committed
// as any other, only without a signal's removal.
TEST(PendingRemovals, OutputsBeyondTheBoundStillCommit) {
  TempDir dir;
  std::vector<std::unique_ptr<OutputFile>> outputs;
  for (int i = 0; i < kPendingRemovalSlots + 3; ++i) {
    outputs.push_back(OutputFile::open(*Env::Default(), dir.file("f" + std::to_string(i)), 0600));
    ASSERT_NE(outputs.back(), nullptr) << i;
  }
  const std::uint8_t byte = 'z';
  for (auto& out : outputs) {
    ASSERT_EQ(out->write(&byte, 1), 0);
    ASSERT_EQ(out->finish(), 0);
  }
  EXPECT_EQ(testing::listDir(dir.path()).size(), outputs.size());
  // Every slot was given back.
  std::vector<int> again;
  for (int i = 0; i < kPendingRemovalSlots; ++i) again.push_back(registerPendingRemoval("again"));
  EXPECT_EQ(std::count(again.begin(), again.end(), -1), 0);
  for (int slot : again) forgetPendingRemoval(slot);
}

}  // namespace
}  // namespace vexlor
