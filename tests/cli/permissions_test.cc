// Permission bits of the files a run writes: a new output file gets the
// input's bits, narrowed by the umask and without set-id bits, so decrypting
// a private container never leaves a readable plain text; a file that
// replaces an existing target is narrowed by that target's bits as well.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::runVexlor;
using testing::TempDir;

// The umask is inherited by the program started from the test.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(umask(mask)) {}
  ~ScopedUmask() { umask(previous_); }

 private:
  mode_t previous_;
};

mode_t modeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

void setMode(const std::string& path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0) << path; }

testing::RunResult run(const TempDir& dir, const std::vector<std::string>& args) {
  testing::RunOptions options;
  options.cwd = dir.path();
  options.env["VEXLOR"] = "keyiter:100";
  return runVexlor(args, options);
}

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

struct NewFileCase {
  const char* name;
  mode_t input;
  mode_t mask;
  mode_t expected;
};

void PrintTo(const NewFileCase& c, std::ostream* os) { *os << c.name; }

class NewOutputFile : public ::testing::TestWithParam<NewFileCase> {};

// Both directions: the container takes the plain file's bits, and the plain
// text decrypted from a container with those bits takes the container's.
TEST_P(NewOutputFile, GetsTheInputsBitsNeverWider) {
  const NewFileCase& c = GetParam();
  TempDir dir;
  testing::writeText(dir.file("plain.txt"), "private notes\n");
  setMode(dir.file("plain.txt"), c.input);
  ScopedUmask mask(c.mask);

  auto r = run(dir, {"-e", "-k", "phrase", "plain.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(octal(modeOf(dir.file("plain.txt.vlk"))), octal(c.expected)) << "container";

  setMode(dir.file("plain.txt.vlk"), c.input);
  r = run(dir, {"-d", "-k", "phrase", "plain.txt.vlk", "decrypted.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(octal(modeOf(dir.file("decrypted.txt"))), octal(c.expected)) << "plain text";
  EXPECT_EQ(testing::readText(dir.file("decrypted.txt")), "private notes\n");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, NewOutputFile,
    ::testing::Values(NewFileCase{"PrivateStaysPrivate", 0600, 022, 0600},
                      NewFileCase{"UmaskNarrowsFurther", 0644, 077, 0600},
                      NewFileCase{"GroupBitsKeptWithoutUmask", 0640, 0, 0640},
                      NewFileCase{"ExecutableKeepsXButNotSetId", 06755, 022, 0755}),
    [](const ::testing::TestParamInfo<NewFileCase>& p) { return p.param.name; });

// Replacing an existing target, with -f or after answering y, puts a new
// file in its place: its bits are the input's, and never wider than those
// of the file it replaces, so a private container decrypted onto a file
// that others can read stays private.
TEST(ExistingOutputFile, GetsNoWiderBitsThanTheInputOrTheFileItReplaces) {
  struct Case {
    const char* how;
    std::vector<std::string> args;
    const char* target;
    const char* answer;
  } cases[] = {
      {"-e -f over an older container", {"-e", "-f", "-k", "phrase", "plain.txt", "target.vlk"}, "target.vlk",
       nullptr},
      {"-d -f", {"-d", "-f", "-k", "phrase", "source.vlk", "target.txt"}, "target.txt", nullptr},
      {"-d, answered y", {"-d", "-k", "phrase", "source.vlk", "target.txt"}, "target.txt", "y"},
  };
  for (const mode_t inputMode : {mode_t{0600}, mode_t{0644}}) {
    for (const mode_t targetMode : {mode_t{0644}, mode_t{0640}, mode_t{0604}}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how) + ", input " + octal(inputMode) + ", target " + octal(targetMode));
        TempDir dir;
        ScopedUmask mask(022);
        testing::writeText(dir.file("plain.txt"), "secret\n");
        setMode(dir.file("plain.txt"), inputMode);
        ASSERT_EQ(run(dir, {"-e", "-k", "phrase", "plain.txt", "source.vlk"}).exitCode, 0);
        ASSERT_EQ(run(dir, {"-e", "-k", "phrase", "plain.txt", "target.vlk"}).exitCode, 0);
        testing::writeText(dir.file("target.txt"), "old contents\n");
        setMode(dir.file(c.target), targetMode);
        const auto old = testing::readFile(dir.file(c.target));

        if (c.answer != nullptr) {
          // The question is asked on a terminal.
          testing::PtySession s(c.args, dir.path(), {{"VEXLOR", "keyiter:100"}});
          ASSERT_TRUE(s.waitFor("[y]es, [n]o:")) << s.output();
          s.type(c.answer);
          ASSERT_EQ(s.wait(), 0) << s.output();
        } else {
          testing::RunOptions options;
          options.cwd = dir.path();
          options.env["VEXLOR"] = "keyiter:100";
          const auto r = runVexlor(c.args, options);
          ASSERT_EQ(r.exitCode, 0) << r.out;
        }
        EXPECT_EQ(octal(modeOf(dir.file(c.target))), octal(inputMode & targetMode));
        EXPECT_NE(testing::readFile(dir.file(c.target)), old);
      }
    }
  }
}

}  // namespace
}  // namespace vexlor
