// Input name parts and target names: built from the name and the stored
// extension in the engine, and as a user meets them through the program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/vexlor.h"
#include "support/collecting_reporter.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::fileExists;
using testing::readText;
using testing::runVexlor;
using testing::TempDir;
using testing::writeText;

// Runs each test inside a scratch directory, so that names without a
// directory part are files of its own.
class InScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(previous), 0); }

  // Creates the file and any directories on its way.
  void touch(const std::string& name) {
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      mkdir(name.substr(0, slash).c_str(), 0755);
    }
    writeText(name, "x");
  }

  TempDir dir;
  char previous[4096] = {};
};

struct NameCase {
  const char* name;
  int encrypt;
  const char* stored;  // extension from the container header, "" for none
  const char* path;
  const char* base;
  const char* ext;
  const char* target;
  const char* shortTarget;  // with "shortnames"
};

const NameCase kNameCases[] = {
    // Encryption adds ".vlk", or with shortnames replaces the extension.
    {"dir/archive.tar.gz", 1, "", "dir/", "archive", ".tar.gz", "dir/archive.tar.gz.vlk", "dir/archive.vlk"},
    {"notes", 1, "", "", "notes", "", "notes.vlk", "notes.vlk"},
    {".profile", 1, "", "", "", ".profile", ".profile.vlk", ".vlk"},
    {"my.dir/file", 1, "", "my.dir/", "file", "", "my.dir/file.vlk", "my.dir/file.vlk"},
    {"a/b.c/d.e.f", 1, "", "a/b.c/", "d", ".e.f", "a/b.c/d.e.f.vlk", "a/b.c/d.vlk"},
    // Decryption drops the last ".vlk" and all after it, or adds ".dat".
    {"x.txt.vlk", 0, "", "", "x", ".txt.vlk", "x.txt", "x.txt"},
    {"x.vlk.vlk", 0, "", "", "x", ".vlk.vlk", "x.vlk", "x.vlk"},
    {"x.vlk.bak", 0, "", "", "x", ".vlk.bak", "x", "x"},
    {"x.enc", 0, "", "", "x", ".enc", "x.enc.dat", "x.enc.dat"},
    {"x.VLK", 0, "", "", "x", ".VLK", "x.VLK.dat", "x.VLK.dat"},
    {"x", 0, "", "", "x", "", "x.dat", "x.dat"},
    {"my.vlk/x", 0, "", "my.vlk/", "x", "", "my.vlk/x.dat", "my.vlk/x.dat"},
    // A stored extension replaces all of the name's own.
    {"report.vlk", 0, ".pdf", "", "report", ".vlk", "report.pdf", "report.pdf"},
    {"report.old.vlk", 0, ".pdf", "", "report", ".old.vlk", "report.pdf", "report.pdf"},
    {"in/report.old.vlk", 0, ".tar.gz", "in/", "report", ".old.vlk", "in/report.tar.gz", "in/report.tar.gz"},
};

TEST_F(InScratchDir, NamePartsAndTargetNames) {
  for (const NameCase& c : kNameCases) {
    touch(c.name);
    for (int shortNames : {0, 1}) {
      Vexlor v;
      ASSERT_EQ(v.setInfileName(c.name), 0) << c.name;
      EXPECT_EQ(v.names.infile.fullname, c.name);
      EXPECT_EQ(v.names.infile.path, c.path) << c.name;
      EXPECT_EQ(v.names.infile.base, c.base) << c.name;
      EXPECT_EQ(v.names.infile.ext, c.ext) << c.name;
      v.settings.function = c.encrypt ? Function::encrypt : Function::decrypt;
      v.settings.shortNames = shortNames;
      v.names.originalExt = c.stored;
      ASSERT_EQ(v.buildTargetFilename(), 0);
      ASSERT_TRUE(v.names.outfileName.has_value());
      EXPECT_EQ(*v.names.outfileName, shortNames ? c.shortTarget : c.target)
          << c.name << (shortNames ? " with shortnames" : "");
      // A built target already lies next to the input.
      v.buildAbsoluteOutfileName();
      EXPECT_EQ(*v.names.outfileName, shortNames ? c.shortTarget : c.target) << c.name;
    }
  }
}

TEST_F(InScratchDir, GivenOutputNameIsPlacedNextToTheInput) {
  struct Case {
    const char* input;
    const char* output;
    const char* absolute;
  } cases[] = {
      {"dir/a.txt", "out.bin", "dir/out.bin"},
      {"dir/a.txt", "sub/out.bin", "sub/out.bin"},
      {"dir/a.txt", "/tmp/out.bin", "/tmp/out.bin"},
      {"a.txt", "out.bin", "out.bin"},
  };
  for (const Case& c : cases) {
    touch(c.input);
    Vexlor v;
    ASSERT_EQ(v.setInfileName(c.input), 0);
    v.names.outfileName = c.output;
    v.buildAbsoluteOutfileName();
    EXPECT_EQ(*v.names.outfileName, c.absolute) << c.input << " -> " << c.output;
  }
}

TEST_F(InScratchDir, VerboseRunShowsTheNameParts) {
  touch("dir/archive.tar.gz");
  testing::CollectingReporter quietHeard;
  Vexlor quiet;
  quiet.settings.reporter = &quietHeard;
  ASSERT_EQ(quiet.setInfileName("dir/archive.tar.gz"), 0);
  EXPECT_EQ(quietHeard.told, "");

  testing::CollectingReporter heard;
  Vexlor v;
  v.settings.reporter = &heard;
  v.settings.verbose = 1;
  ASSERT_EQ(v.setInfileName("dir/archive.tar.gz"), 0);
  EXPECT_EQ(heard.told,
            "infile.fullname dir/archive.tar.gz\n"
            "       path     dir/\n"
            "       base     archive\n"
            "       ext      .tar.gz\n");
}

TEST_F(InScratchDir, MissingInputIsReportedAndChangesNothing) {
  touch("present.txt");
  Vexlor v;
  ASSERT_EQ(v.setInfileName("present.txt"), 0);
  for (const char* name : {"absent.txt", "nodir/absent.txt"}) {
    testing::CollectingReporter heard;
    v.settings.reporter = &heard;
    EXPECT_NE(v.setInfileName(name), 0);
    EXPECT_EQ(heard.told, std::string("input file ") + name + " not found\n");
    EXPECT_EQ(v.names.infile.fullname, "present.txt");
    EXPECT_EQ(v.names.infile.ext, ".txt");
  }
}

// --- through the program -------------------------------------------------------------

class TargetNameRun : public ::testing::Test {
 protected:
  testing::RunResult run(const std::vector<std::string>& args, const std::string& settings = "keyiter:100") {
    testing::RunOptions o;
    o.cwd = dir.path();
    o.env["VEXLOR"] = settings;
    auto r = runVexlor(args, o);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return r;
  }
  std::string file(const std::string& name) const { return dir.file(name); }

  void SetUp() override {
    ASSERT_EQ(mkdir(file("docs").c_str(), 0755), 0);
    writeText(file("docs/report.pdf"), "%PDF- not really\n");
  }

  TempDir dir;
};

TEST_F(TargetNameRun, DefaultTargetsOfARoundTrip) {
  run({"-e", "-k", "pw", "docs/report.pdf"});
  ASSERT_TRUE(fileExists(file("docs/report.pdf.vlk")));
  ASSERT_EQ(rename(file("docs/report.pdf").c_str(), file("docs/original").c_str()), 0);
  run({"-d", "-k", "pw", "docs/report.pdf.vlk"});
  EXPECT_EQ(readText(file("docs/report.pdf")), "%PDF- not really\n");
}

TEST_F(TargetNameRun, ShortNamesStoreTheExtensionAndRestoreIt) {
  run({"-e", "-k", "pw", "docs/report.pdf"}, "shortnames,keyiter:100");
  ASSERT_TRUE(fileExists(file("docs/report.vlk")));
  EXPECT_FALSE(fileExists(file("docs/report.pdf.vlk")));
  ASSERT_EQ(rename(file("docs/report.vlk").c_str(), file("docs/report.old.vlk").c_str()), 0);
  ASSERT_EQ(rename(file("docs/report.pdf").c_str(), file("docs/original").c_str()), 0);
  // Without the setting the stored extension is restored all the same.
  run({"-d", "-k", "pw", "docs/report.old.vlk"});
  EXPECT_EQ(readText(file("docs/report.pdf")), "%PDF- not really\n");
}

// A named target is used as given: relative to the working directory, not
// to the input's, and without the stored extension.
TEST_F(TargetNameRun, NamedTargetIsUsedUnchanged) {
  run({"-e", "-k", "pw", "docs/report.pdf", "sealed"}, "shortnames,keyiter:100");
  ASSERT_TRUE(fileExists(file("sealed")));
  EXPECT_FALSE(fileExists(file("docs/sealed")));
  run({"-d", "-k", "pw", "sealed", "plain.out"});
  EXPECT_EQ(readText(file("plain.out")), "%PDF- not really\n");
  EXPECT_FALSE(fileExists(file("plain.pdf")));
  EXPECT_FALSE(fileExists(file("docs/plain.out")));
}

}  // namespace
}  // namespace vexlor
