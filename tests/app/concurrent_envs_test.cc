// Two whole runs of the program at once in one process, on two threads, each
// through its own Env: every file operation of a run goes through the Env it
// was handed, so one run's faults never reach the other, and each Env sees
// only its own run's files.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include "app/run.h"
#include "support/faulty_env.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::FaultyEnv;
using testing::TempDir;

constexpr int kRounds = 4;

int runWith(Env& env, std::vector<std::string> args) {
  args.insert(args.begin(), "vexlor");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return runMainWith(env, static_cast<int>(args.size()), argv.data());
}

// One thread's runs: its Env fails one kind of call in every other run, and
// the run between goes through the same Env without the fault.
struct Lane {
  enum class Fault { writes, reads };
  Fault fault;
  TempDir dir;
  FaultyEnv env;

  void setFault(bool on) {
    if (fault == Fault::writes) env.failWritesAfter = on ? 0 : -1;
    if (fault == Fault::reads) env.failReadsAfter = on ? 0 : -1;
  }

  void run() {
    testing::writeFile(dir.file("plain"), testing::randomBytes(70000, fault == Fault::writes ? 1 : 2));
    const std::vector<std::string> encrypt = {"-e", "-f", "-q", "-k", "pw", dir.file("plain"), dir.file("out.vlk")};
    for (int round = 0; round < kRounds; ++round) {
      setFault(true);
      EXPECT_EQ(runWith(env, encrypt), 1) << "round " << round;
      EXPECT_EQ(testing::listDir(dir.path()), std::vector<std::string>{"plain"}) << "round " << round;
      setFault(false);
      EXPECT_EQ(runWith(env, encrypt), 0) << "round " << round;
      EXPECT_TRUE(testing::fileExists(dir.file("out.vlk"))) << "round " << round;
      EXPECT_EQ(runWith(env, {"-t", "-q", "-k", "pw", dir.file("out.vlk")}), 0) << "round " << round;
      std::remove(dir.file("out.vlk").c_str());
    }
  }

  // Every name this Env opened lies in this lane's folder.
  void expectOnlyItsOwnFiles() const {
    EXPECT_FALSE(env.readOpens.empty());
    EXPECT_FALSE(env.writeOpens.empty());
    for (const auto* opens : {&env.readOpens, &env.writeOpens}) {
      for (const auto& [name, count] : *opens) EXPECT_TRUE(name.starts_with(dir.path() + "/")) << name;
    }
  }
};

TEST(ConcurrentEnvs, TwoRunsAtOnceEachGoThroughOnlyTheirOwnEnv) {
  setenv("VEXLOR", testing::withTestThreads("keyiter:100").c_str(), 1);
  Lane writes{Lane::Fault::writes, {}, {}};
  Lane reads{Lane::Fault::reads, {}, {}};
  std::thread first([&] { writes.run(); });
  std::thread second([&] { reads.run(); });
  first.join();
  second.join();
  unsetenv("VEXLOR");
  writes.expectOnlyItsOwnFiles();
  reads.expectOnlyItsOwnFiles();
}

}  // namespace
}  // namespace vexlor
