// Faults of the machine around the program, met through the built binary on
// real files: an output that cannot be written or is cut short, an input
// that changes or goes away while the program waits at the pass phrase
// prompt, an input that cannot be read.  Every one must end with its message
// and exit code 1, never with a success line.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/container_layout.h"
#include "support/pty_session.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::PtySession;
using testing::readFile;
using testing::RunOptions;
using testing::inDir;
using testing::RunResult;
using testing::runVexlor;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

const char* const kPhrase = "fault phrase";
const char* const kFastKeys = "keyiter:100";

// The permission cases: root would read and write whatever the bits say.
RunOptions unprivileged(const TempDir& dir) {
  RunOptions o = inDir(dir);
  o.unprivileged = true;
  return o;
}

// What a successful run prints; none of it may follow a fault.
void expectNoSuccessLine(const std::string& out) {
  for (const char* success : {"bytes at", "DONE", "checked - OK"}) {
    EXPECT_EQ(out.find(success), std::string::npos) << "success line \"" << success << "\" in:\n" << out;
  }
}

off_t sizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A run whose writes fail past `limit` bytes of a file, as on a full disk.
RunResult runWithFileSizeLimit(const std::vector<std::string>& args, const TempDir& dir, off_t limit) {
  RunOptions o = inDir(dir);
  o.fileSizeLimit = static_cast<std::uint64_t>(limit);
  return runVexlor(args, o);
}

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    plain_ = testing::randomBytes(100000, 11);  // four blocks
    testing::writeFile(dir_.file("plain.bin"), plain_);
    const RunResult r = runVexlor({"-e", "-k", kPhrase, "plain.bin", "sealed.vlk"}, inDir(dir_));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    containerSize_ = sizeOf(dir_.file("sealed.vlk"));
  }

  TempDir dir_;
  Bytes plain_;
  off_t containerSize_ = 0;
};

// Both directions, with the output named by `output`.
std::vector<std::vector<std::string>> bothDirections(const std::string& output) {
  return {{"-e", "-f", "-k", kPhrase, "plain.bin", output}, {"-d", "-f", "-k", kPhrase, "sealed.vlk", output}};
}

void expectFailure(const RunResult& r, const std::vector<std::string>& args, const char* message) {
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(args[0] == "-e" ? "ENCRYPTION FAILED" : "DECRYPTION FAILED"), std::string::npos) << r.out;
  expectNoSuccessLine(r.out);
}

// A write past the file-size limit fails, wherever in the container or the
// plain text it falls, and says that a limit, not the disk, stopped it.
TEST_F(FaultInjection, FileSizeLimitCutsTheOutput) {
  struct Case {
    const char* what;
    bool encrypting;
    off_t limit;  // negative: relative to the full output's size
  };
  const Case cases[] = {
      {"encrypting, nothing may be written", true, 0},
      {"encrypting, room for the header alone", true, testing::kVrndAt},
      {"encrypting, cut inside the first block", true, testing::kFirstBlockAt + 100},
      {"encrypting, cut inside the third block", true, 70000},
      {"encrypting, one byte short", true, -1},
      {"decrypting, nothing may be written", false, 0},
      {"decrypting, cut inside the second block", false, 40000},
      {"decrypting, one byte short", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const off_t full = c.encrypting ? containerSize_ : static_cast<off_t>(plain_.size());
    const off_t limit = c.limit < 0 ? full + c.limit : c.limit;
    const std::vector<std::string> args =
        c.encrypting ? std::vector<std::string>{"-e", "-f", "-k", kPhrase, "plain.bin", "out"}
                     : std::vector<std::string>{"-d", "-f", "-k", kPhrase, "sealed.vlk", "out"};
    const RunResult r = runWithFileSizeLimit(args, dir_, limit);
    EXPECT_EQ(r.signal, 0);
    expectFailure(r, args, "\n\nWRITE ERROR - file size limit reached\n");
    EXPECT_EQ(r.out.find("disk full"), std::string::npos) << r.out;
    EXPECT_LE(sizeOf(dir_.file("out")), limit);
  }
  // The same run with room for exactly the whole output: the limit, not the
  // way the runs were started, made the runs above fail.
  const RunResult r = runWithFileSizeLimit({"-d", "-f", "-k", kPhrase, "sealed.vlk", "out"}, dir_,
                                           static_cast<off_t>(plain_.size()));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(readFile(dir_.file("out")) == plain_);
}

TEST_F(FaultInjection, OutputThatCannotBeCreatedOrWritten) {
  ASSERT_EQ(mkdir(dir_.file("folder").c_str(), 0755), 0);
  struct Case {
    const char* what;
    std::string output;
    const char* message;
  };
  const Case cases[] = {
      {"a full device", "/dev/full", "\n\nWRITE ERROR - probably disk full\n"},
      {"a name below a plain file", "plain.bin/out",
       "error: can't open output file plain.bin/out: Not a directory\n"},
      {"a folder", "folder", "error: can't open output file folder: Is a directory\n"},
      {"a name in a missing folder", "nowhere/out",
       "error: can't open output file nowhere/out: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    for (const auto& args : bothDirections(c.output)) {
      SCOPED_TRACE(std::string(c.what) + ", " + args[0]);
      expectFailure(runVexlor(args, inDir(dir_)), args, c.message);
    }
  }
}

TEST_F(FaultInjection, OutputFolderWithoutWritePermission) {
  if (!testing::canRunUnprivileged()) GTEST_SKIP() << "root here cannot drop its rights";
  ASSERT_EQ(mkdir(dir_.file("locked").c_str(), 0555), 0);
  for (const auto& args : bothDirections("locked/out")) {
    SCOPED_TRACE(args[0]);
    expectFailure(runVexlor(args, unprivileged(dir_)), args,
                  "error: can't open output file locked/out: Permission denied\n");
    EXPECT_FALSE(testing::fileExists(dir_.file("locked/out")));
  }
}

// A missing input is "not found"; one that is there but cannot be opened
// says why.
TEST_F(FaultInjection, InputThatCannotBeOpenedSaysWhy) {
  struct Case {
    const char* what;
    std::string name;
    const char* message;
  };
  const Case cases[] = {
      {"missing", "missing.bin", "input file missing.bin not found\n"},
      {"below a plain file", "plain.bin/x", "error: can't open input file plain.bin/x: Not a directory\n"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-e", "-k", kPhrase, c.name, "out"}, std::vector<std::string>{"-t", c.name}}) {
      SCOPED_TRACE(std::string(c.what) + ", " + args[0]);
      const RunResult r = runVexlor(args, inDir(dir_));
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_EQ(r.out, c.message);
      EXPECT_FALSE(testing::fileExists(dir_.file("out")));
    }
  }
}

TEST_F(FaultInjection, UnreadableInput) {
  if (!testing::canRunUnprivileged()) GTEST_SKIP() << "root here cannot drop its rights";
  ASSERT_EQ(chmod(dir_.file("plain.bin").c_str(), 0), 0);
  ASSERT_EQ(chmod(dir_.file("sealed.vlk").c_str(), 0), 0);
  for (const auto& args : {std::vector<std::string>{"-e", "-k", kPhrase, "plain.bin", "out"},
                           std::vector<std::string>{"-k", kPhrase, "sealed.vlk", "out"},
                           std::vector<std::string>{"-t", "sealed.vlk"}}) {
    const std::string name = args[args.size() - (args[0] == "-t" ? 1 : 2)];
    SCOPED_TRACE(args[0] + " " + name);
    const RunResult r = runVexlor(args, unprivileged(dir_));
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(r.out, "error: can't open input file " + name + ": Permission denied\n");
    EXPECT_FALSE(testing::fileExists(dir_.file("out")));
  }
}

// The pass phrase file: missing, unreadable, or a folder.
TEST_F(FaultInjection, PhraseFileThatCannotBeReadSaysWhy) {
  ASSERT_EQ(mkdir(dir_.file("folder").c_str(), 0755), 0);
  testing::writeText(dir_.file("locked"), "fault phrase\n");
  ASSERT_EQ(chmod(dir_.file("locked").c_str(), 0), 0);
  struct Case {
    const char* what;
    const char* file;
    const char* reason;
    bool needsUnprivileged;
  };
  const Case cases[] = {
      {"missing", "nosuchfile", "No such file or directory", false},
      {"a folder", "folder", "Is a directory", false},
      {"without read permission", "locked", "Permission denied", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsUnprivileged && !testing::canRunUnprivileged()) continue;
    for (const auto& args : bothDirections("out")) {
      std::vector<std::string> withFile = {args[0], "-kf", c.file, args[4], args[5]};
      const RunResult r = runVexlor(withFile, c.needsUnprivileged ? unprivileged(dir_) : inDir(dir_));
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_EQ(r.out, std::string("error: can't read the pass phrase file ") + c.file + ": " + c.reason + "\n");
      EXPECT_FALSE(testing::fileExists(dir_.file("out")));
    }
  }
}

// Data on standard output whose reader has gone, with SIGPIPE ignored as a
// shell or a supervisor may leave it: the write fails with EPIPE, which is
// no full disk.
TEST_F(FaultInjection, BrokenPipeIsToldApartFromAFullDisk) {
  for (const auto& args : {std::vector<std::string>{"-e", "-k", kPhrase, "plain.bin", "-"},
                           std::vector<std::string>{"-d", "-k", kPhrase, "sealed.vlk", "-"}}) {
    SCOPED_TRACE(args[0]);
    RunOptions o = inDir(dir_);
    o.brokenStandardOutput = true;
    const RunResult r = runVexlor(args, o);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("\n\nWRITE ERROR - broken pipe, the reader of the output has gone\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("disk full"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(args[0] == "-e" ? "ENCRYPTION FAILED" : "DECRYPTION FAILED"), std::string::npos) << r.err;
    expectNoSuccessLine(r.err);
  }
}

// The same standard output on a full device: the disk-full line, unchanged.
TEST_F(FaultInjection, FullDeviceAsStandardOutputIsADiskFull) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const auto& args : {std::vector<std::string>{"-e", "-k", kPhrase, "plain.bin", "-"},
                           std::vector<std::string>{"-d", "-k", kPhrase, "sealed.vlk", "-"}}) {
    SCOPED_TRACE(args[0]);
    RunOptions o = inDir(dir_);
    o.program = "/bin/sh";
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" >/dev/full", VEXLOR_BINARY};
    shell.insert(shell.end(), args.begin(), args.end());
    const RunResult r = runVexlor(shell, o);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("\n\nWRITE ERROR - probably disk full\n"), std::string::npos) << r.err;
    expectNoSuccessLine(r.err);
  }
}

// A report that never reached its reader is no success: a digest, a test
// or a run's lines written into a full standard output end with 1, and the
// message goes to standard error.
TEST_F(FaultInjection, StandardOutputThatCannotBeWritten) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::vector<std::vector<std::string>> runs = {
      {"-C", "plain.bin"}, {"-c", "plain.bin"}, {"-cs", "plain.bin"}, {"-t", "sealed.vlk"},
      {"-T", "-k", kPhrase, "sealed.vlk"}, {"-d", "-f", "-k", kPhrase, "sealed.vlk", "back.bin"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0]);
    RunOptions o = inDir(dir_);
    o.program = "/bin/sh";
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" >/dev/full", VEXLOR_BINARY};
    shell.insert(shell.end(), args.begin(), args.end());
    const RunResult r = runVexlor(shell, o);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, "error: can't write to standard output: No space left on device\n");
  }
  // The same runs into a working output succeed: the full device made them fail.
  const RunResult r = runVexlor({"-C", "plain.bin"}, inDir(dir_));
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

// With the input name alone the program scans the input, then waits at the
// pass phrase prompt: the file is changed there, between the scan that took
// its size and the reading of its content.
struct InputChange {
  const char* what;
  std::size_t sizeAtScan;
  void (*change)(const std::string& path);
  const char* message;  // nullptr: the run succeeds
};

void appendOneByte(const std::string& path) {
  Bytes b = readFile(path);
  b.push_back(0x5A);
  testing::writeFile(path, b);
}
void truncateTo40000(const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 40000), 0); }
void truncateToZero(const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 0), 0); }
void removeIt(const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); }

const InputChange kInputChanges[] = {
    // The last read overshoots the size taken at the scan.
    {"grows by one byte", 50000, appendOneByte, "error: input file data.bin grew while it was read"},
    {"shrinks", 50000, truncateTo40000, "error: input file incomplete, size may have changed unexpectedly"},
    {"shrinks to nothing", 50000, truncateToZero,
     "error: input file incomplete, size may have changed unexpectedly"},
    // A whole number of blocks: reading stops at the size of the scan, the
    // byte added later is never read.
    {"grows by one byte after whole blocks", 30004, appendOneByte, nullptr},
    // The input is read from the handle opened at the start: its name may
    // go, its bytes stay.
    {"is removed", 50000, removeIt, nullptr},
};

TEST(InputChangedWhileWaitingForThePassPhrase, EndsInFailureNeverInSuccess) {
  for (const InputChange& c : kInputChanges) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Bytes original = testing::randomBytes(c.sizeAtScan, 5);
    testing::writeFile(dir.file("data.bin"), original);

    PtySession s({"data.bin"}, dir.path(), {{"VEXLOR", kFastKeys}});
    ASSERT_TRUE(s.waitFor("please enter encryption key")) << s.output();
    c.change(dir.file("data.bin"));
    s.type(std::string(kPhrase) + "\r");
    ASSERT_TRUE(s.waitFor("confirmation")) << s.output();
    s.type(std::string(kPhrase) + "\r");
    const int exitCode = s.wait();

    if (c.message == nullptr) {
      EXPECT_EQ(exitCode, 0) << s.output();
      const RunResult r = runVexlor({"-k", kPhrase, "data.bin.vlk", "back.bin"}, inDir(dir));
      ASSERT_EQ(r.exitCode, 0) << r.out;
      EXPECT_TRUE(readFile(dir.file("back.bin")) == original);
      continue;
    }
    EXPECT_EQ(exitCode, 1) << s.output();
    // On its own line, with nothing of the progress line left beside it.
    const std::vector<std::string> shown = s.shownLines();
    EXPECT_NE(std::find(shown.begin(), shown.end(), c.message), shown.end()) << s.output();
    EXPECT_NE(s.output().find("ENCRYPTION FAILED"), std::string::npos) << s.output();
    expectNoSuccessLine(s.output());
  }
}

}  // namespace
}  // namespace vexlor
