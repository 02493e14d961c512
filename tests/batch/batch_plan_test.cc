// The plan of a run over many inputs: the single run's target names (the
// stored extension of a container included), the places under -o, and the
// refusals made before anything is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "batch/batch_plan.h"
#include "support/container_builder.h"
#include "support/faulty_env.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::TempDir;
using testing::writeText;

// What the tests compare of a PlanItem, with the scratch folder cut from target and reason so that
// expected values can be written as literals. The item's function is not carried over, so tests
// that care about the direction read planItems() instead.
struct Planned {
  std::string target;  // relative to the scratch folder
  Verdict verdict;
  std::string reason;

  bool operator==(const Planned&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Planned. PrintToString quotes and escapes the text, which keeps a name with a newline readable
// in a failure message.
void PrintTo(const Planned& p, std::ostream* os) {
  *os << "{" << ::testing::PrintToString(p.target) << ", " << static_cast<int>(p.verdict) << ", "
      << ::testing::PrintToString(p.reason) << "}";
}

class PlanTest : public ::testing::Test {
 protected:
  PlanTest() {
    settings_.env = &env_;
    settings_.function = Function::encrypt;
    batch_.many = true;
  }

  // Removes the scratch folder wherever it occurs, not just at the front, because a reason such as
  // "n.vlk would also be the output of n.doc" names two paths. The prefix holds at least its '/',
  // so each erase shortens the text and the loop ends.
  std::string strip(std::string text) const {
    const std::string prefix = dir_.path() + "/";
    for (std::size_t at; (at = text.find(prefix)) != std::string::npos;) text.erase(at, prefix.size());
    return text;
  }

  // Goes through the steps of a real plan: expand the names, plan the run, then read the items in
  // list order. Names that start with '/' are used as they are, others are placed in the scratch
  // folder. With recurse set, one name can give several items.
  std::vector<PlanItem> planItems(const std::vector<std::string>& names) {
    // A test may plan several times with changed settings. Names left from the last call would
    // count as inputs of this one.
    batch_.names.clear();
    for (const std::string& n : names) batch_.names.push_back(n[0] == '/' ? n : dir_.file(n));
    const InputList list = planRun(expandInputs(env_, batch_), batch_, settings_);
    std::vector<PlanItem> items;
    for (std::size_t i = 0; i < list.size(); ++i) items.push_back(planItem(list, i));
    return items;
  }

  std::vector<Planned> plan(const std::vector<std::string>& names) {
    std::vector<Planned> planned;
    for (const PlanItem& item : planItems(names)) {
      planned.push_back({strip(item.target), item.verdict, strip(item.reason)});
    }
    return planned;
  }

  // Writes a container with a two-byte plain text. An empty extension means that the header stores
  // none, so the target has to come from the container's own name.
  void container(const std::string& name, const std::string& extension) {
    testing::ContainerPlan c;
    c.extension = extension;
    c.plain = {'h', 'i'};
    testing::writeFile(dir_.file(name), testing::buildContainer(c).bytes);
  }

  // Makes one level only, so a parent must be made before its child. A failed ASSERT leaves just
  // this helper; the calling test goes on.
  void folder(const std::string& name) { ASSERT_EQ(::mkdir(dir_.file(name).c_str(), 0755), 0); }

  TempDir dir_;
  testing::FaultyEnv env_;
  Settings settings_;
  BatchOptions batch_;
};

TEST_F(PlanTest, EncryptionTargetsAreTheSingleRunsBesideEachInput) {
  folder("my.dir");
  for (const char* name : {"a b.txt", "-lead", "new\nline.tar.gz", "my.dir/notes"}) writeText(dir_.file(name), "x");
  const std::vector<Planned> want = {
      {"a b.txt.vlk", Verdict::run, ""},
      {"-lead.vlk", Verdict::run, ""},
      {"new\nline.tar.gz.vlk", Verdict::run, ""},
      {"my.dir/notes.vlk", Verdict::run, ""},
  };
  EXPECT_EQ(plan({"a b.txt", "-lead", "new\nline.tar.gz", "my.dir/notes"}), want);
  const std::vector<PlanItem> items = planItems({"new\nline.tar.gz"});
  EXPECT_EQ(items[0].function, Function::encrypt);
  // With shortnames the extension gives way, as in a single run.
  settings_.shortNames = 1;
  // The only dot in "my.dir/notes" belongs to the folder, so there is no extension to replace and
  // .vlk is appended. "a b.txt" loses its .txt.
  EXPECT_EQ(plan({"my.dir/notes", "a b.txt"}),
            (std::vector<Planned>{{"my.dir/notes.vlk", Verdict::run, ""}, {"a b.vlk", Verdict::run, ""}}));
}

// The plain file's name comes from the container: its stored extension,
// else its name without .vlk.
TEST_F(PlanTest, DecryptionTargetsComeFromEachContainersHeader) {
  // One input for each way to a name: report.vlk swaps .vlk for the stored .pdf, x.txt.vlk just
  // loses .vlk, and x.enc, with neither a stored extension nor .vlk, gets .dat appended.
  container("report.vlk", ".pdf");
  container("x.txt.vlk", "");
  container("x.enc", "");
  writeText(dir_.file("plain.txt"), "not a container");
  settings_.function = Function::decrypt;
  const std::vector<Planned> want = {
      {"report.pdf", Verdict::run, ""},
      {"x.txt", Verdict::run, ""},
      {"x.enc.dat", Verdict::run, ""},
      {"", Verdict::failed, "you want to decrypt, but the input file is not encrypted."},
  };
  EXPECT_EQ(plan({"report.vlk", "x.txt.vlk", "x.enc", "plain.txt"}), want);
}

// Without a function each input's scan chooses its direction.
TEST_F(PlanTest, WithoutAFunctionEachInputGoesItsOwnWay) {
  container("c.vlk", ".odt");
  writeText(dir_.file("p.txt"), "plain");
  settings_.function = Function::chosenByScan;
  const std::vector<PlanItem> items = planItems({"c.vlk", "p.txt"});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].function, Function::decrypt);
  EXPECT_EQ(strip(items[0].target), "c.odt");
  EXPECT_EQ(items[1].function, Function::encrypt);
  EXPECT_EQ(strip(items[1].target), "p.txt.vlk");
}

// Tests and digests write nothing: no target, no refusal of one.
TEST_F(PlanTest, TestsAndDigestsHaveNoTarget) {
  writeText(dir_.file("f"), "f");
  // This is the target an encryption of f would have, and without force it would be refused. The
  // verdict run below shows that these functions do not look at it.
  writeText(dir_.file("f.vlk"), "in the way");
  for (Function f : {Function::digestMd5, Function::digestBoth, Function::testOuter, Function::testInner}) {
    settings_.function = f;
    EXPECT_EQ(plan({"f"}), (std::vector<Planned>{{"", Verdict::run, ""}}));
  }
}

struct PlaceCase {
  const char* outDir;
  const char* input;
  const char* placed;
};

TEST(PlaceUnder, TheInputsFoldersGoUnderTheFolderAndNeverOutOfIt) {
  // The input gives only its folders; the last component is replaced by the name passed in. Empty,
  // "." and ".." components are dropped, and ".." does not take back the folder before it:
  // "a/./../b//c/b.txt" keeps a, b and c.
  const PlaceCase cases[] = {
      {"out", "a/b.txt", "out/a/b.txt.vlk"},
      {"out/", "b.txt", "out/b.txt.vlk"},
      {"out", "/abs/p/b.txt", "out/abs/p/b.txt.vlk"},
      {"out", "../../b.txt", "out/b.txt.vlk"},
      {"out", "a/./../b//c/b.txt", "out/a/b/c/b.txt.vlk"},
      {"out", "./-lead/new\nline/b.txt", "out/-lead/new\nline/b.txt.vlk"},
      {"/tmp/o", "..", "/tmp/o/b.txt.vlk"},
  };
  for (const PlaceCase& c : cases) {
    EXPECT_EQ(placeUnder(c.outDir, c.input, "b.txt.vlk"), c.placed) << c.input;
  }
}

TEST_F(PlanTest, UnderAnOutputFolderEachTargetKeepsTheInputsPath) {
  folder("src");
  folder("src/sub dir");
  writeText(dir_.file("src/sub dir/f.txt"), "f");
  container("src/c.vlk", ".pdf");
  batch_.outDir = dir_.file("out");
  batch_.recurse = true;
  settings_.function = Function::chosenByScan;
  // The walk's names are the scratch folder's absolute paths: their leading
  // '/' is dropped under out.
  const std::string from = dir_.file("out") + dir_.path() + "/src/";
  // The raw items are needed here: strip() would also cut the scratch path out of the middle of
  // the target and turn /tmp/t/out/tmp/t/src/c.pdf into "outsrc/c.pdf".
  const std::vector<PlanItem> items = planItems({"src"});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].target, from + "c.pdf");
  EXPECT_EQ(items[1].target, from + "sub dir/f.txt.vlk");
  EXPECT_EQ(items[1].verdict, Verdict::run);
}

// Whichever ran second would replace the first one's output: neither runs.
TEST_F(PlanTest, TwoInputsThatWouldWriteOneTargetAreBothRefused) {
  writeText(dir_.file("n.txt"), "1");
  writeText(dir_.file("n.doc"), "2");
  writeText(dir_.file("other"), "3");
  settings_.shortNames = 1;
  const std::vector<Planned> want = {
      {"n.vlk", Verdict::refused, "n.vlk would also be the output of n.doc"},
      {"other.vlk", Verdict::run, ""},
      {"n.vlk", Verdict::refused, "n.vlk would also be the output of n.txt"},
  };
  // The clashing inputs are not neighbours in the list, and the one between them still runs. Each
  // reason names the other input of the pair.
  EXPECT_EQ(plan({"n.txt", "other", "n.doc"}), want);
  // Also when one is spelt through a link to the folder and with "./".
  ASSERT_EQ(::symlink(".", dir_.file("here").c_str()), 0);
  // As text the two targets differ, but "here" links to the scratch folder itself, so both lead to
  // one n.vlk. The clash must be found by where a path leads, while the reason keeps the input's
  // spelling.
  const std::vector<Planned> spelt = plan({"here/./n.txt", "n.doc"});
  ASSERT_EQ(spelt.size(), 2u);
  EXPECT_EQ(spelt[0].verdict, Verdict::refused);
  EXPECT_EQ(spelt[1], (Planned{"n.vlk", Verdict::refused, "n.vlk would also be the output of here/./n.txt"}));
  settings_.shortNames = 0;
  // Two different rules give one name: r.vlk takes the stored .txt, r.txt.vlk drops its .vlk, and
  // both arrive at r.txt.
  container("r.vlk", ".txt");
  container("r.txt.vlk", "");
  settings_.function = Function::decrypt;
  const std::vector<Planned> decrypted = plan({"r.vlk", "r.txt.vlk"});
  ASSERT_EQ(decrypted.size(), 2u);
  EXPECT_EQ(decrypted[0].verdict, Verdict::refused);
  EXPECT_EQ(decrypted[1].verdict, Verdict::refused);
  EXPECT_EQ(decrypted[1].reason, "r.txt would also be the output of r.vlk");
}

// ".." is dropped under -o, not followed: two inputs may then meet.
TEST_F(PlanTest, DroppedComponentsUnderAnOutputFolderCanMakeOneTarget) {
  folder("sub");
  folder("sub/a");
  folder("a");
  writeText(dir_.file("sub/a/f.txt"), "1");
  writeText(dir_.file("a/f.txt"), "2");
  batch_.outDir = "out";
  // These are two different files on disk, a/f.txt and sub/a/f.txt. Once ".." is dropped, both
  // paths read sub/a/f.txt under out, so the refusal comes from the shared target and not from a
  // repeated input.
  const std::vector<Planned> planned = plan({"sub/../a/f.txt", "sub/a/f.txt"});
  ASSERT_EQ(planned.size(), 2u);
  EXPECT_EQ(planned[0].verdict, Verdict::refused);
  EXPECT_EQ(planned[1].verdict, Verdict::refused);
  EXPECT_NE(planned[0].reason.find(" would also be the output of "), std::string::npos) << planned[0].reason;
}

TEST_F(PlanTest, AnInputThatIsAnotherInputsTargetIsNotWrittenOver) {
  writeText(dir_.file("a.txt"), "plain");
  writeText(dir_.file("a.txt.vlk"), "plain too");
  writeText(dir_.file("b"), "b");
  writeText(dir_.file("c"), "c");
  // A hard link: the name b.vlk is not among the inputs, yet writing to it would hit the input c.
  // Comparing names alone would miss this.
  ASSERT_EQ(::link(dir_.file("c").c_str(), dir_.file("b.vlk").c_str()), 0);
  // With force on, a refusal below cannot be due to the target merely existing. Inputs stay
  // protected even then.
  settings_.forceOverwrite = 1;
  // The second input is plain text despite its name, so it is encrypted to a.txt.vlk.vlk. Being
  // the refused target of a.txt does not keep it from running itself.
  const std::vector<Planned> want = {
      {"a.txt.vlk", Verdict::refused, "the output a.txt.vlk is another input of this run"},
      {"a.txt.vlk.vlk", Verdict::run, ""},
      // b.vlk is c under a second name.
      {"b.vlk", Verdict::refused, "the output b.vlk is another input of this run"},
      {"c.vlk", Verdict::run, ""},
  };
  EXPECT_EQ(plan({"a.txt", "a.txt.vlk", "b", "c"}), want);
  // The input itself as its own target, as a single run refuses it: under
  // a second name, or under its own with shortnames.
  writeText(dir_.file("h"), "h");
  ASSERT_EQ(::link(dir_.file("h").c_str(), dir_.file("h.vlk").c_str()), 0);
  EXPECT_EQ(plan({"h"}), (std::vector<Planned>{{"h.vlk", Verdict::refused, "output file h.vlk is the input file itself"}}));
  // Replacing the extension of x.vlk by .vlk gives the same name again, so no link is needed for
  // the input to be its own target.
  settings_.shortNames = 1;
  writeText(dir_.file("x.vlk"), "plain, named like a container");
  EXPECT_EQ(plan({"x.vlk"}),
            (std::vector<Planned>{{"x.vlk", Verdict::refused, "output file x.vlk is the input file itself"}}));
}

// No question in the middle of many files: without -f the file is refused,
// and the others go on.
TEST_F(PlanTest, AnExistingTargetNeedsForce) {
  writeText(dir_.file("a"), "a");
  writeText(dir_.file("b"), "b");
  writeText(dir_.file("c"), "c");
  writeText(dir_.file("a.vlk"), "old");
  // A dangling link: a check that follows links would report nothing at c.vlk, but the name is
  // taken and must count as existing.
  ASSERT_EQ(::symlink("nowhere", dir_.file("c.vlk").c_str()), 0);
  const std::vector<Planned> want = {
      {"a.vlk", Verdict::refused, "a.vlk exists; -f replaces it"},
      {"b.vlk", Verdict::run, ""},
      {"c.vlk", Verdict::refused, "c.vlk exists; -f replaces it"},
  };
  EXPECT_EQ(plan({"a", "b", "c"}), want);
  settings_.forceOverwrite = 1;
  for (const Planned& p : plan({"a", "b", "c"})) EXPECT_EQ(p.verdict, Verdict::run) << p.target;
  // The verdict for a.vlk was run, yet its old content stands: planning replaces nothing.
  EXPECT_EQ(testing::readText(dir_.file("a.vlk")), "old");
}

// Verdicts reached while the inputs were expanded pass through planning with an empty target. The
// repeated "a" is skipped and does not count as a second writer of a.vlk, so the first one still
// runs.
TEST_F(PlanTest, WhatTheInputsFoundStaysAsItWas) {
  writeText(dir_.file("a"), "a");
  const std::vector<Planned> want = {
      {"a.vlk", Verdict::run, ""},
      {"", Verdict::failed, "input file gone not found"},
      {"", Verdict::skipped, "the same file as a"},
  };
  EXPECT_EQ(plan({"a", "gone", "a"}), want);
}

TEST(MakeTargetFolders, CreatesWhatIsMissingAndSaysWhatItCannot) {
  TempDir dir;
  testing::FaultyEnv env;
  // Three levels are missing, and the doubled slash counts as one separator. The last component is
  // the file's own name and is not made; an empty string means success.
  EXPECT_EQ(makeTargetFolders(env, dir.file("o/a b//c/f.vlk")), "");
  struct stat st;
  EXPECT_EQ(::stat(dir.file("o/a b/c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Again: every folder is there.
  EXPECT_EQ(makeTargetFolders(env, dir.file("o/a b/c/g.vlk")), "");
  // A target without a folder part leaves nothing to make.
  EXPECT_EQ(makeTargetFolders(env, "f.vlk"), "");
  writeText(dir.file("file"), "in the way");
  // The message names the component that blocked the way, "file", and not the deeper folder that
  // was wanted.
  EXPECT_EQ(makeTargetFolders(env, dir.file("file/x/f.vlk")), "can't create folder " + dir.file("file") + ": File exists");
  env.makeFolderError = EACCES;
  // The newline in the folder's name appears in the message as a backslash and an n, so the reason
  // stays on one line.
  EXPECT_EQ(makeTargetFolders(env, dir.file("new\n/f.vlk")),
            "can't create folder " + dir.file("new\\n") + ": Permission denied");
}

}  // namespace
}  // namespace vexlor
