// Inputs that would make the program lose or misplace data: an overlong pass
// phrase, a stored extension that leads elsewhere, a full disk, an output
// that is the input itself, a directory as input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <tuple>
#include <vector>

#include "support/container_builder.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::buildContainer;
using testing::ContainerPlan;
using testing::fileExists;
using testing::readFile;
using testing::RunOptions;
using testing::inDir;
using testing::RunResult;
using testing::runVexlor;
using testing::TempDir;

using Bytes = std::vector<std::uint8_t>;

// The limit is tried from both sides. The program's own encryption covers only the salt length it
// picks itself, so the second half decrypts built containers whose salt length and version can be
// chosen.
TEST(OutputSafety, PassPhraseAndSaltMustFitTheSecretBuffer) {
  // Pass phrase and salt together may take 400 bytes.
  const Bytes plain = testing::randomBytes(100, 4);
  // A new container's salt is 16 bytes, so 384 + 16 = 400 just fits, 385 + 16 = 401 is the first
  // refusal, and 1000 is far beyond it.
  for (const std::size_t length : {384u, 385u, 1000u}) {
    SCOPED_TRACE("encrypting with " + std::to_string(length));
    TempDir dir;
    testing::writeFile(dir.file("in.bin"), plain);
    const std::string phrase(length, 'p');
    const RunResult r = runVexlor({"-e", "-k", phrase, "in.bin"}, inDir(dir));
    if (length <= 384) {
      EXPECT_EQ(r.exitCode, 0) << r.out;
      // Decrypting what was just written shows that both directions accept the same longest phrase
      // and derive the same key from it.
      const RunResult d = runVexlor({"-d", "-k", phrase, "in.bin.vlk", "back.bin"}, inDir(dir));
      EXPECT_EQ(d.exitCode, 0) << d.out;
      EXPECT_TRUE(readFile(dir.file("back.bin")) == plain);
      continue;
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("pass phrase is too long"), std::string::npos) << r.out;
    // The program reports its key iterations with a line starting "hashed", so its absence means
    // the length was checked before the phrase reached the buffer.
    EXPECT_EQ(r.out.find("hashed"), std::string::npos) << "no key may be derived: " << r.out;
    EXPECT_FALSE(fileExists(dir.file("in.bin.vlk")));
  }

  // Each accepted row and its refused neighbour differ by one byte around the sum of 400: 200 +
  // 200 passes, 200 + 201 does not. With version 0x106 the sum does not count, so 500 bytes pass.
  struct Case {
    std::string what;
    int version;
    std::size_t saltLength;
    std::size_t phraseLength;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"default salt, 384", 0x107, 16, 384, true},
      {"default salt, 385", 0x107, 16, 385, false},
      {"200-byte salt, 200", 0x107, 200, 200, true},
      {"200-byte salt, 201", 0x107, 200, 201, false},
      // Unsalted containers never put the phrase into the buffer.
      {"version 0x106, 500", 0x106, 0, 500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("decrypting, " + c.what);
    ContainerPlan plan;
    plan.version = c.version;
    plan.salt = testing::randomBytes(c.saltLength, 8);
    plan.passPhrase = std::string(c.phraseLength, 'q');
    plan.plain = plain;
    TempDir dir;
    // The container has to be built here: the program would refuse to encrypt with a 385-byte
    // phrase, so it cannot supply the input for the refused rows.
    testing::writeFile(dir.file("in.vlk"), buildContainer(plan).bytes);
    const RunResult r = runVexlor({"-d", "-k", plan.passPhrase, "in.vlk", "out.bin"}, inDir(dir));
    if (c.accepted) {
      EXPECT_EQ(r.exitCode, 0) << r.out;
      EXPECT_TRUE(readFile(dir.file("out.bin")) == plain);
    } else {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_NE(r.out.find("pass phrase is too long"), std::string::npos) << r.out;
      EXPECT_FALSE(fileExists(dir.file("out.bin")));
    }
  }
}

TEST(OutputSafety, StoredExtensionWithASlashIsIgnored) {
  // Read from the first dot, these would put the target into another
  // directory; the test makes that directory exist so the fault would show.
  struct Case {
    std::string stored;
    std::string directory;  // created next to the container
    std::string elsewhere;  // where the target would land, relative to the top
  };
  // The target is the container's name less ".vlk" plus the stored extension. The first row would
  // give sub/in./../../escaped.txt, which climbs from sub/in. through sub to the top; the second
  // would give sub/in.d/inside.txt. Both need their folder to exist, or the write would fail
  // anyway and prove nothing.
  const std::vector<Case> cases = {
      {"./../../escaped.txt", "sub/in.", "escaped.txt"},
      {".d/inside.txt", "sub/in.d", "sub/in.d/inside.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ContainerPlan plan;
    plan.extension = c.stored;
    plan.plain = testing::randomBytes(50, 6);
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file(c.directory).c_str(), 0755), 0);
    testing::writeFile(dir.file("sub/in.vlk"), buildContainer(plan).bytes);
    // No output name is given, because only then is the target made from the stored extension.
    const RunResult r = runVexlor({"-d", "-k", plan.passPhrase, "sub/in.vlk"}, inDir(dir));
    // A bad extension costs only the name: the data is still decrypted and the run succeeds, with
    // a warning to tell the user.
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("warning"), std::string::npos) << r.out;
    EXPECT_FALSE(fileExists(dir.file(c.elsewhere)));
    // The name falls back to the container's own, less ".vlk".
    ASSERT_TRUE(fileExists(dir.file("sub/in"))) << r.out;
    EXPECT_TRUE(readFile(dir.file("sub/in")) == plan.plain);
  }
}

// Every write to /dev/full fails with "no space left", which stands in for a full disk without
// filling one. The device is missing on some systems, hence the skip.
TEST(OutputSafety, FullDiskEndsInFailureNeverInSuccess) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string banner;
  };
  // Small outputs stay in the stream's buffer until the file is closed;
  // large ones fail on the way.
  std::vector<Case> cases;
  // One byte and 100000 bytes reach the two moments of failure: at the close, whose result must
  // therefore be checked too, and in the middle of the run.
  for (const std::size_t size : {1u, 100000u}) {
    const std::string plain = "plain" + std::to_string(size);
    const std::string sealed = plain + ".vlk";
    testing::writeFile(dir.file(plain), testing::randomBytes(size, 2));
    // The container is made in full first, as it is the input of the decrypting case below.
    ASSERT_EQ(runVexlor({"-e", "-k", "k", plain, sealed}, inDir(dir)).exitCode, 0);
    // -f is needed since /dev/full exists: without it the run would stop at the overwrite
    // question, also with exit code 1, and no write would be tried.
    cases.push_back({"encrypting " + plain, {"-e", "-f", "-k", "k", plain, "/dev/full"}, "EN"});
    cases.push_back({"decrypting " + sealed, {"-d", "-f", "-k", "k", sealed, "/dev/full"}, "DE"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = runVexlor(c.args, inDir(dir));
    EXPECT_EQ(r.exitCode, 1);
    const std::string ending =
        "\n\nWRITE ERROR - probably disk full\n\n# # # # #  " + c.banner + "CRYPTION FAILED  # # # # #\n";
    EXPECT_NE(r.out.find(ending), std::string::npos) << r.out;
    // A finished run sums up with "encrypted N bytes at ..." or "decrypted N bytes at ...".
    // Neither may appear after a failed write, whichever direction ran.
    EXPECT_EQ(r.out.find("encrypted "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("decrypted "), std::string::npos) << r.out;
  }
}

TEST(OutputSafety, OutputThatIsTheInputIsRefusedBeforeWriting) {
  ContainerPlan plan;
  plan.plain = testing::randomBytes(5000, 3);
  ContainerPlan vlkExt = plan;
  vlkExt.extension = ".vlk";  // decrypts to the container's own name
  const Bytes plain = testing::randomBytes(5000, 4);
  struct Case {
    std::string what;
    std::string input;
    std::vector<std::string> args;
    // Only the shortnames row replaces this default; there the target made from a.vlk is a.vlk
    // again.
    std::string settings = "keyiter:100";
  };
  const std::vector<Case> cases = {
      {"same name", "a.txt", {"-e", "-f", "-k", "k", "a.txt", "a.txt"}},
      {"same name, no -f", "a.txt", {"-e", "-k", "k", "a.txt", "a.txt"}},
      {"./ before the name", "a.txt", {"-e", "-f", "-k", "k", "a.txt", "./a.txt"}},
      {"hard link", "a.txt", {"-e", "-f", "-k", "k", "a.txt", "hard.txt"}},
      {"symbolic link", "a.txt", {"-e", "-f", "-k", "k", "a.txt", "soft.txt"}},
      {"shortnames target of a .vlk file", "a.vlk", {"-e", "-f", "-k", "k", "a.vlk"}, "keyiter:100,shortnames"},
      {"decrypting onto itself", "c.vlk", {"-d", "-f", "-k", plan.passPhrase, "c.vlk", "c.vlk"}},
      {"decrypting onto a link to itself", "c.vlk", {"-f", "-k", plan.passPhrase, "c.vlk", "soft.vlk"}},
      {"stored extension .vlk", "e.vlk", {"-d", "-f", "-k", plan.passPhrase, "e.vlk"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh folder, so an input destroyed by one failing case cannot disturb the
    // next.
    TempDir dir;
    testing::writeFile(dir.file("a.txt"), plain);
    testing::writeFile(dir.file("a.vlk"), plain);
    testing::writeFile(dir.file("c.vlk"), buildContainer(plan).bytes);
    testing::writeFile(dir.file("e.vlk"), buildContainer(vlkExt).bytes);
    // The links give the input a second name, so comparing path strings would not be enough to
    // recognise it.
    ASSERT_EQ(link(dir.file("a.txt").c_str(), dir.file("hard.txt").c_str()), 0);
    ASSERT_EQ(symlink("a.txt", dir.file("soft.txt").c_str()), 0);
    ASSERT_EQ(symlink("c.vlk", dir.file("soft.vlk").c_str()), 0);
    const Bytes before = readFile(dir.file(c.input));

    const RunResult r = runVexlor(c.args, inDir(dir, c.settings));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("is the input file itself"), std::string::npos) << r.out;
    // This also rules out the message "exists; -f replaces it", so in the row without -f the
    // identity check has to come before the check for an existing target.
    EXPECT_EQ(r.out.find("replace"), std::string::npos) << "nothing to ask: " << r.out;
    EXPECT_EQ(r.out.find("hashed"), std::string::npos) << "no key needed: " << r.out;
    // Reading through the input's name also reveals damage done through a link, since both lead to
    // the same file.
    EXPECT_TRUE(readFile(dir.file(c.input)) == before);
  }
}

// A path of exactly `length` bytes in folders that need not exist.
std::string pathOfLength(std::size_t length) {
  // The loop stops with one or two bytes left for the last component: 5 gives "d/d/x", 4 gives
  // "d/xx". Every component stays short, so only the length of the whole path can be the cause of
  // a refusal.
  std::string path;
  while (path.size() + 3 <= length) path += "d/";
  return path + std::string(length - path.size(), 'x');
}

// A target name that the system would refuse at the end, after the key and
// the whole output, is refused first: a last component longer than its
// folder allows, given or made from the input's name, and a path of
// PATH_MAX bytes or more, for the target or for the temporary name beside
// it.  The longest name that fits is written.
TEST(OutputSafety, TargetNameBeyondTheSystemsLimitsIsRefusedFirst) {
  TempDir dir;
  const long nameMax = pathconf(dir.path().c_str(), _PC_NAME_MAX);
  // pathconf returns -1 when it fails or has no limit to give; this stops the test before such a
  // value turns into a huge string length.
  ASSERT_GT(nameMax, 8);
  const auto name = [](long length) { return std::string(static_cast<std::size_t>(length), 'n'); };
  // With a limit of 255 this name has 252 bytes, and ".vlk" makes it 256; the fitting one below
  // has 251 and ends at exactly 255.
  const std::string longInput(static_cast<std::size_t>(nameMax) - 3, 'i');  // with ".vlk", one too long
  const std::string fittingInput(static_cast<std::size_t>(nameMax) - 4, 'f');
  const Bytes plain = testing::randomBytes(1000, 5);
  for (const std::string& input : {std::string("plain"), longInput, fittingInput}) {
    testing::writeFile(dir.file(input), plain);
  }
  ASSERT_EQ(runVexlor({"-e", "-k", "pw", "plain", "sealed.vlk"}, inDir(dir)).exitCode, 0);
  // Taken after all inputs exist, so any later difference is something a refused run left behind,
  // a temporary file included.
  const std::vector<std::string> before = testing::listDir(dir.path());

  struct Refused {
    const char* what;
    std::vector<std::string> args;
    std::string target;
  };
  // The folders in the two long paths do not exist, so the length has to be checked before
  // anything is opened, or the error would be a different one.
  const Refused refused[] = {
      {"a given name one byte too long, -e", {"-e", "-k", "pw", "plain", name(nameMax + 1)}, name(nameMax + 1)},
      {"a given name one byte too long, -d", {"-d", "-k", "pw", "sealed.vlk", name(nameMax + 1)}, name(nameMax + 1)},
      {"a name made one byte too long", {"-e", "-k", "pw", longInput}, longInput + ".vlk"},
      {"a path over PATH_MAX", {"-e", "-k", "pw", "plain", pathOfLength(PATH_MAX + 10)}, pathOfLength(PATH_MAX + 10)},
      {"a path whose temporary name reaches PATH_MAX", {"-e", "-k", "pw", "plain", pathOfLength(PATH_MAX - 4)},
       pathOfLength(PATH_MAX - 4)},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    const RunResult r = runVexlor(c.args, inDir(dir));
    EXPECT_EQ(r.exitCode, 1);
    // Nothing before it: no key was derived.
    EXPECT_EQ(r.out, "error: output file name " + c.target + " is too long\n");
    EXPECT_EQ(testing::listDir(dir.path()), before);
  }

  // Both tuples must have the same type for the braced list to be deduced, which is why the
  // vectors are spelled out.
  for (const auto& [what, args, target] :
       {std::tuple{"the longest given name", std::vector<std::string>{"-e", "-k", "pw", "plain", name(nameMax)},
                   name(nameMax)},
        std::tuple{"the longest made name", std::vector<std::string>{"-e", "-k", "pw", fittingInput},
                   fittingInput + ".vlk"}}) {
    SCOPED_TRACE(what);
    const RunResult r = runVexlor(args, inDir(dir));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // With "-" the plain text goes to standard output, so d.out holds the data alone and the
    // messages are looked for in d.err.
    const RunResult d = runVexlor({"-d", "-k", "pw", target, "-"}, inDir(dir));
    EXPECT_EQ(d.exitCode, 0) << d.err;
    EXPECT_TRUE(Bytes(d.out.begin(), d.out.end()) == plain);
  }
}

TEST(OutputSafety, DirectoryAsInputIsRefused) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("box.vlk").c_str(), 0755), 0);
  // The runs cover encrypting, decrypting and both tests, with the function named or left to the
  // program to choose, and once with an explicit output.
  const std::vector<std::vector<std::string>> runs = {
      {"-e", "-k", "k", "folder"},    {"-k", "k", "folder"},     {"-d", "-k", "k", "box.vlk"},
      {"-k", "k", "box.vlk"},         {"-t", "box.vlk"},         {"-T", "-k", "k", "box.vlk"},
      {"-e", "-k", "k", "folder", "out.vlk"},
  };
  for (const auto& args : runs) {
    // The leading colons pick GoogleTest's namespace, because plain testing means the support
    // helpers here.
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult r = runVexlor(args, inDir(dir));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("is a directory"), std::string::npos) << r.out;
    // These are names the runs might have created as targets. The folder is shared by all runs, so
    // a leftover also fails the runs after it.
    for (const char* left : {"folder.vlk", "folder.dat", "box", "box.vlk.dat", "out.vlk"}) {
      EXPECT_FALSE(fileExists(dir.file(left))) << left;
    }
  }
}

}  // namespace
}  // namespace vexlor
