// The standard streams under their other names, through the built program
// and a real shell: /dev/stdout, /dev/fd/1, /proc/self/fd/1 and any name of
// the file that standard output goes to are "-" as the output, and the same
// names of standard input are "-" as the input.  The data then goes through
// the one descriptor, once and in order, and no message lands in it; an
// input stream needs an output name; a -kf file that is the data's standard
// input is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/container_reader.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::fileExists;
using testing::inDir;
using testing::listDir;
using testing::readFile;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

const char* const kPhrase = "stream name phrase";

// What must never appear in the data: the program's messages.
void expectNoMessageIn(const Bytes& data) {
  const std::string text(data.begin(), data.end());
  for (const char* message : {"bytes at", "hashed", "error", "exists", "FAILED", "decrypting", "encrypting"}) {
    EXPECT_EQ(text.find(message), std::string::npos) << "\"" << message << "\" in the data";
  }
}

// The program's command line for the shell, $V being the program.
std::string command(const std::vector<std::string>& args) {
  std::string line = "\"$V\"";
  for (const std::string& a : args) line += " '" + a + "'";
  return line;
}

class StreamNames : public ::testing::Test {
 protected:
  void SetUp() override {
    plain = testing::randomBytes(2 * 30004 + 777, 51);
    testing::writeFile(dir.file("plain"), plain);
    const RunResult r = testing::runVexlor({"-e", "-k", kPhrase, "plain", "sealed.vlk"}, inDir(dir));
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }

  // Runs a shell line in the folder; the program's exit code is what the
  // line wrote to the file rc (-1 when it wrote none).  Removes rc and
  // fifo afterwards.
  RunResult shell(const std::string& line, int* exitCode) {
    RunOptions o = inDir(dir);
    o.program = "/bin/sh";
    o.env["V"] = VEXLOR_BINARY;
    const RunResult r = testing::runVexlor({"-c", line}, o);
    *exitCode = fileExists(dir.file("rc")) ? std::atoi(testing::readText(dir.file("rc")).c_str()) : -1;
    std::remove(dir.file("rc").c_str());
    std::remove(dir.file("fifo").c_str());
    return r;
  }

  // The data an encryption or a decryption wrote is the whole container of
  // the plain file, or the plain file.
  void expectWholeData(bool encrypting, const Bytes& data) {
    if (encrypting) {
      const testing::ReadContainer c = testing::readContainer(data, kPhrase);
      EXPECT_EQ(c.error, "");
      EXPECT_TRUE(c.plain == plain) << data.size() << " bytes";
    } else {
      EXPECT_TRUE(data == plain) << data.size() << " bytes";
    }
    expectNoMessageIn(data);
  }

  TempDir dir;
  Bytes plain;
};

// Where standard output goes, and how the shell line sends it there.
// `ownName` is a name of that file, empty when it has none.
struct Destination {
  const char* what;
  std::string ownName;
  std::string (*line)(const std::string& run);
};

const Destination kDestinations[] = {
    {"into a file", "out", [](const std::string& run) { return run + " > out; echo $? > rc"; }},
    {"through a pipe", "", [](const std::string& run) { return "{ " + run + "; echo $? > rc; } | cat > out"; }},
    {"through a named FIFO", "fifo",
     [](const std::string& run) { return "mkfifo fifo; cat fifo > out & " + run + " > fifo; echo $? > rc; wait"; }},
};

TEST_F(StreamNames, EveryNameOfStandardOutputIsTheDataStream) {
  for (const Destination& to : kDestinations) {
    std::vector<std::string> names = {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"};
    if (!to.ownName.empty()) names.push_back(to.ownName);
    for (const std::string& name : names) {
      for (const bool encrypting : {true, false}) {
        // Without -f too: a name of the stream is no target that exists.
        for (const bool force : {false, true}) {
          SCOPED_TRACE(std::string(to.what) + " as " + name + (encrypting ? ", -e" : ", -d") + (force ? " -f" : ""));
          std::vector<std::string> args = {encrypting ? "-e" : "-d", "-k", kPhrase,
                                           encrypting ? "plain" : "sealed.vlk", name};
          if (force) args.insert(args.begin() + 1, "-f");
          int exitCode = -1;
          const RunResult r = shell(to.line(command(args)), &exitCode);
          EXPECT_EQ(exitCode, 0) << r.err;
          expectWholeData(encrypting, readFile(dir.file("out")));
          // The messages went to standard error, all of them.
          EXPECT_NE(r.err.find(std::string(encrypting ? "encrypted " : "decrypted ") + std::to_string(plain.size())),
                    std::string::npos)
              << r.err;
          EXPECT_EQ(r.out, "");
          EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"out", "plain", "sealed.vlk"}));
          std::remove(dir.file("out").c_str());
        }
      }
    }
  }
}

// Standard error's file named as the output takes the data (in place, as a
// device: -f writes it), and the messages stay on standard output, which is
// not the data.
TEST_F(StreamNames, StandardErrorNamedAsTheOutputKeepsTheMessagesApart) {
  int exitCode = -1;
  const RunResult r = shell(
      command({"-d", "-f", "-k", kPhrase, "sealed.vlk", "/dev/stderr"}) + " 2> out > messages; echo $? > rc", &exitCode);
  EXPECT_EQ(exitCode, 0) << r.err;
  expectWholeData(false, readFile(dir.file("out")));
  EXPECT_NE(testing::readText(dir.file("messages")).find("decrypted " + std::to_string(plain.size())),
            std::string::npos);
}

// Where standard input comes from.  `ownName` is a name of that file.
struct Source {
  const char* what;
  std::string ownName;
  std::string (*line)(const std::string& input, const std::string& run);
};

const Source kSources[] = {
    {"from a file", "", [](const std::string& in, const std::string& run) { return run + " < " + in + "; echo $? > rc"; }},
    {"from a pipe", "",
     [](const std::string& in, const std::string& run) { return "cat " + in + " | { " + run + "; echo $? > rc; }"; }},
    {"from a named FIFO", "fifo",
     [](const std::string& in, const std::string& run) {
       return "mkfifo fifo; cat " + in + " > fifo & " + run + " < fifo; echo $? > rc; wait";
     }},
};

// The names of standard input for a source; a redirected file's own name is
// the input file's.
std::vector<std::string> inputNames(const Source& from, const std::string& file) {
  std::vector<std::string> names = {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"};
  if (!from.ownName.empty()) names.push_back(from.ownName);
  if (std::string(from.what) == "from a file") names.push_back(file);
  return names;
}

TEST_F(StreamNames, EveryNameOfStandardInputIsTheDataStream) {
  for (const Source& from : kSources) {
    for (const bool encrypting : {true, false}) {
      const std::string file = encrypting ? "plain" : "sealed.vlk";
      const std::string output = encrypting ? "out.vlk" : "back";
      for (const std::string& name : inputNames(from, file)) {
        SCOPED_TRACE(std::string(from.what) + " as " + name + (encrypting ? ", -e" : ", -d"));
        int exitCode = -1;
        const RunResult r = shell(from.line(file, command({encrypting ? "-e" : "-d", "-k", kPhrase, name, output})),
                                  &exitCode);
        EXPECT_EQ(exitCode, 0) << r.out;
        expectWholeData(encrypting, readFile(dir.file(output)));
        std::remove(dir.file(output).c_str());

        // A stream has no name to make a target name of.
        const RunResult refused = shell(from.line(file, command({encrypting ? "-e" : "-d", "-k", kPhrase, name})),
                                        &exitCode);
        EXPECT_EQ(exitCode, 1) << refused.out;
        EXPECT_EQ(refused.out, "error: with " + name + " as the input, give an output name (- for standard output)\n");
        EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"plain", "sealed.vlk"}));
        const std::string target = name + (encrypting ? ".vlk" : ".dat");
        EXPECT_FALSE(fileExists(target.find('/') == std::string::npos ? dir.file(target) : target));
      }
    }
  }
}

// The pass phrase file is the data's standard input under any of its names:
// the phrase would eat the container's first line, or the plain text would
// begin with the phrase.  Refused as -kf - is, before anything is read.
TEST_F(StreamNames, PhraseFileThatIsTheDataStreamIsRefused) {
  for (const Source& from : kSources) {
    std::vector<std::string> phraseNames = inputNames(from, "sealed.vlk");
    phraseNames.insert(phraseNames.begin(), "-");
    for (const std::string& data : {std::string("-"), std::string("/dev/stdin")}) {
      for (const std::string& phrase : phraseNames) {
        SCOPED_TRACE(std::string(from.what) + ": -kf " + phrase + " with the data from " + data);
        int exitCode = -1;
        const RunResult r = shell(from.line("sealed.vlk", command({"-d", "-kf", phrase, data, "back"})), &exitCode);
        EXPECT_EQ(exitCode, 1) << r.out;
        EXPECT_EQ(r.out, "error: -kf - would read the pass phrase from standard input, which carries the data\n");
        EXPECT_FALSE(fileExists(dir.file("back")));
      }
    }
  }
  // Standard input under those names still gives the phrase for data from a
  // file.
  testing::writeText(dir.file("key"), std::string(kPhrase) + "\n");
  for (const std::string phrase : {"-", "/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
    SCOPED_TRACE("-kf " + phrase + " with the data from a file");
    int exitCode = -1;
    const RunResult r = shell(command({"-d", "-q", "-kf", phrase, "sealed.vlk", "back"}) + " < key; echo $? > rc",
                              &exitCode);
    EXPECT_EQ(exitCode, 0) << r.out;
    EXPECT_TRUE(readFile(dir.file("back")) == plain);
    std::remove(dir.file("back").c_str());
  }
}

}  // namespace
}  // namespace vexlor
