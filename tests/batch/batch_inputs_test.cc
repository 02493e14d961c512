// The inputs a run over many names finds: command-line order, the walk of
// -r in byte order, links, special files, duplicates and hard links, and
// names no shell would type without quotes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "batch/batch_inputs.h"
#include "support/faulty_env.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::TempDir;
using testing::writeText;

struct Seen {
  std::string name;  // relative to the scratch folder
  Verdict verdict;
  std::string reason;

  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{" << ::testing::PrintToString(s.name) << ", " << static_cast<int>(s.verdict) << ", "
      << ::testing::PrintToString(s.reason) << "}";
}

// The scratch folder's path is taken off every name and reason, so the
// expectations read as the tree does.
std::vector<Seen> expand(Env& env, const TempDir& dir, const std::vector<std::string>& names, bool recurse) {
  BatchOptions batch;
  batch.many = true;
  batch.recurse = recurse;
  for (const std::string& n : names) batch.names.push_back(dir.file(n));
  std::vector<Seen> seen;
  const std::string prefix = dir.path() + "/";
  auto strip = [&prefix](std::string text) {
    for (std::size_t at; (at = text.find(prefix)) != std::string::npos;) text.erase(at, prefix.size());
    return text;
  };
  const InputList inputs = expandInputs(env, batch).inputs;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    seen.push_back({strip(std::string(inputs.name(i))), inputs.verdict(i), strip(inputs.reason(i))});
  }
  return seen;
}

std::vector<Seen> expand(const TempDir& dir, const std::vector<std::string>& names, bool recurse) {
  return expand(*Env::Default(), dir, names, recurse);
}

void makeFolder(const TempDir& dir, const std::string& name) { ASSERT_EQ(::mkdir(dir.file(name).c_str(), 0755), 0); }

void makeLink(const TempDir& dir, const std::string& to, const std::string& name) {
  ASSERT_EQ(::symlink(to.c_str(), dir.file(name).c_str()), 0);
}

TEST(ExpandInputs, TheWalkIsDepthFirstInByteOrderOfTheNames) {
  TempDir dir;
  makeFolder(dir, "t");
  makeFolder(dir, "t/a");
  for (const char* name : {"t/b.txt", "t/A", "t/ sp ace", "t/-lead", "t/new\nline", "t/zz", "t/\xc3\xa9t\xc3\xa9",
                           "t/a/z", "t/a/x"}) {
    writeText(dir.file(name), name);
  }
  makeFolder(dir, "t/empty");
  // Byte order, not the locale's: upper case before lower, UTF-8 after
  // every ASCII letter; a folder's files come where its name sorts.
  const std::vector<Seen> want = {
      {"t/ sp ace", Verdict::run, ""}, {"t/-lead", Verdict::run, ""},     {"t/A", Verdict::run, ""},
      {"t/a/x", Verdict::run, ""},     {"t/a/z", Verdict::run, ""},       {"t/b.txt", Verdict::run, ""},
      {"t/new\nline", Verdict::run, ""}, {"t/zz", Verdict::run, ""}, {"t/\xc3\xa9t\xc3\xa9", Verdict::run, ""},
  };
  EXPECT_EQ(expand(dir, {"t"}, true), want);
  // A trailing slash gives no doubled one.
  EXPECT_EQ(expand(dir, {"t/"}, true).front().name, "t/ sp ace");
}

TEST(ExpandInputs, NamesKeepTheirCommandLineOrderAndFailAlone) {
  TempDir dir;
  for (const char* name : {"z", "-x", "m m"}) writeText(dir.file(name), name);
  makeFolder(dir, "d");
  writeText(dir.file("d/in"), "in");
  const std::vector<Seen> want = {
      {"z", Verdict::run, ""},
      {"gone\nname", Verdict::failed, "input file gone\\nname not found"},
      {"-x", Verdict::run, ""},
      // Without -r a folder is an input that cannot be run.
      {"d", Verdict::failed, "input file d is a directory; -r walks it"},
      {"m m", Verdict::run, ""},
  };
  EXPECT_EQ(expand(dir, {"z", "gone\nname", "-x", "d", "m m"}, false), want);
}

// The same file under a second name, a hard link or a link to it, named
// again or met again by the walk, is run once: under the first name.
TEST(ExpandInputs, EveryFileIsTakenOnceUnderItsFirstName) {
  TempDir dir;
  makeFolder(dir, "t");
  writeText(dir.file("t/a"), "a");
  writeText(dir.file("t/b"), "b");
  ASSERT_EQ(::link(dir.file("t/a").c_str(), dir.file("t/hard").c_str()), 0);
  makeLink(dir, "b", "t/soft");
  const std::vector<Seen> want = {
      {"t/b", Verdict::run, ""},
      {"t/a", Verdict::run, ""},
      {"t/b", Verdict::skipped, "the same file as t/b"},
      {"t/hard", Verdict::skipped, "the same file as t/a"},
      {"t/soft", Verdict::skipped, "the same file as t/b"},
      {"t/./a", Verdict::skipped, "the same file as t/a"},
  };
  const std::vector<Seen> walked = {
      {"t/b", Verdict::run, ""},
      {"t/a", Verdict::run, ""},
      {"t/b", Verdict::skipped, "the same file as t/b"},
      {"t/hard", Verdict::skipped, "the same file as t/a"},
      {"t/soft", Verdict::skipped, "the same file as t/b"},
  };
  EXPECT_EQ(expand(dir, {"t/b", "t"}, true), walked);
  EXPECT_EQ(expand(dir, {"t/b", "t/a", "t/b", "t/hard", "t/soft", "t/./a"}, false), want);
}

TEST(ExpandInputs, LinksToFoldersAreNotFollowedLinksToFilesAreFiles) {
  TempDir dir;
  makeFolder(dir, "t");
  makeFolder(dir, "elsewhere");
  writeText(dir.file("elsewhere/secret"), "s");
  writeText(dir.file("plain"), "p");
  makeLink(dir, "../elsewhere", "t/folder-link");
  makeLink(dir, "../plain", "t/file-link");
  makeLink(dir, "../nothing", "t/dangling");
  makeLink(dir, ".", "t/loop");
  makeLink(dir, "elsewhere", "named-link");
  const std::vector<Seen> walked = {
      {"t/dangling", Verdict::failed, "input file t/dangling not found"},
      {"t/file-link", Verdict::run, ""},
      {"t/folder-link", Verdict::skipped, "t/folder-link is a symbolic link to a folder, not followed"},
      {"t/loop", Verdict::skipped, "t/loop is a symbolic link to a folder, not followed"},
  };
  EXPECT_EQ(expand(dir, {"t"}, true), walked);
  // Named on the command line it is refused too, so that the user is told
  // why nothing under it ran.
  EXPECT_EQ(expand(dir, {"named-link"}, true),
            (std::vector<Seen>{{"named-link", Verdict::failed,
                                "named-link is a symbolic link to a folder; -r follows no links"}}));
  EXPECT_EQ(expand(dir, {"named-link"}, false),
            (std::vector<Seen>{{"named-link", Verdict::failed, "input file named-link is a directory; -r walks it"}}));
}

// Opening a FIFO would wait for a writer: no special file is an input.
TEST(ExpandInputs, FilesThatAreNoRegularFilesAreNotInputs) {
  TempDir dir;
  makeFolder(dir, "t");
  ASSERT_EQ(::mkfifo(dir.file("t/fifo").c_str(), 0600), 0);
  writeText(dir.file("t/file"), "f");
  EXPECT_EQ(expand(dir, {"t"}, true), (std::vector<Seen>{{"t/fifo", Verdict::skipped, "t/fifo is not a regular file"},
                                                        {"t/file", Verdict::run, ""}}));
  EXPECT_EQ(expand(dir, {"t/fifo"}, false),
            (std::vector<Seen>{{"t/fifo", Verdict::failed, "input file t/fifo is not a regular file"}}));
}

// A folder that cannot be listed fails alone; the walk goes on beside it.
TEST(ExpandInputs, AFolderThatCannotBeListedFailsAlone) {
  TempDir dir;
  makeFolder(dir, "t");
  makeFolder(dir, "t/a");
  writeText(dir.file("t/a/x"), "x");
  writeText(dir.file("t/b"), "b");
  testing::FaultyEnv env;
  env.failListingOf = dir.file("t/a");
  const std::vector<Seen> want = {
      {"t/a", Verdict::failed, "can't read folder t/a: Input/output error"},
      {"t/b", Verdict::run, ""},
  };
  EXPECT_EQ(expand(env, dir, {"t"}, true), want);
}

// The identity of each file to run is the one the duplicates are told by.
TEST(ExpandInputs, AFileToRunCarriesItsDeviceAndInode) {
  TempDir dir;
  writeText(dir.file("f"), "f");
  struct stat st;
  ASSERT_EQ(::stat(dir.file("f").c_str(), &st), 0);
  BatchOptions batch;
  batch.names = {dir.file("f")};
  const WalkedInputs walked = expandInputs(*Env::Default(), batch);
  ASSERT_EQ(walked.inputs.size(), 1u);
  ASSERT_EQ(walked.files.size(), 1u);
  EXPECT_EQ(walked.files[0].first, static_cast<std::uint64_t>(st.st_dev));
  EXPECT_EQ(walked.files[0].second, static_cast<std::uint64_t>(st.st_ino));
}

}  // namespace
}  // namespace vexlor
