// Files of all the sizes that matter go through the binary and come back
// unchanged, under the names a user gets by default; and the lines a run
// prints at its end and, with verbose on, along the way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include "cli/vexlor.h"
#include "support/console_engine.h"
#include "support/container_layout.h"
#include "support/container_reader.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace vexlor {
namespace {

using testing::readFile;
using testing::RunOptions;
using testing::inDir;
using testing::RunResult;
using testing::runVexlor;
using testing::TempDir;

const char* const kPhrase = "Round trip, with blanks & punctuation!";

TEST(RoundTrip, SizesAroundTheBlockBoundariesComeBackUnchanged) {
  const std::vector<std::size_t> sizes = {1,     7,     8,     30003, 30004,
                                          30005, 60008, 60009, 3 * 1024 * 1024 + 17};
  for (const bool shortNames : {false, true}) {
    for (const std::size_t size : sizes) {
      SCOPED_TRACE((shortNames ? "shortnames, " : "") + std::to_string(size) + " bytes");
      TempDir dir;
      const auto options = inDir(dir, shortNames ? "shortnames keyiter:100" : "keyiter:100");
      const auto data = testing::randomBytes(size, static_cast<std::uint32_t>(size));
      testing::writeFile(dir.file("data.bin"), data);

      const RunResult e = runVexlor({"-e", "-k", kPhrase, "data.bin"}, options);
      ASSERT_EQ(e.exitCode, 0) << e.out;
      EXPECT_NE(e.out.find("encrypted " + std::to_string(size) + " bytes at "), std::string::npos) << e.out;
      // shortnames replaces the extension and keeps it in the header instead.
      const std::string container = shortNames ? "data.vlk" : "data.bin.vlk";
      ASSERT_TRUE(testing::fileExists(dir.file(container)));
      ASSERT_EQ(unlink(dir.file("data.bin").c_str()), 0);

      const RunResult d = runVexlor({"-d", "-k", kPhrase, container}, options);
      ASSERT_EQ(d.exitCode, 0) << d.out;
      EXPECT_NE(d.out.find("decrypted " + std::to_string(size) + " bytes at "), std::string::npos) << d.out;
      EXPECT_TRUE(readFile(dir.file("data.bin")) == data);
    }
  }
}

TEST(RoundTrip, TimedKeyDerivationStoresTheCountDecryptionRepeats) {
  // The only run of the suite that pays for the calibrated derivation.
  TempDir dir;
  const auto data = testing::randomBytes(40000, 5);
  testing::writeFile(dir.file("doc.pdf"), data);
  const RunResult e = runVexlor({"-e", "-k", kPhrase, "doc.pdf"}, inDir(dir, ""));
  ASSERT_EQ(e.exitCode, 0) << e.out;
  const testing::ReadContainer c = testing::readContainer(readFile(dir.file("doc.pdf.vlk")), kPhrase);
  EXPECT_EQ(c.error, "");
  EXPECT_GE(c.iterations, 1500u);
  EXPECT_LE(c.iterations, 500000u);
  const std::string hashed = "hashed " + std::to_string(c.iterations) + " iterations in ";
  EXPECT_NE(e.out.find(hashed), std::string::npos) << e.out;

  const RunResult d = runVexlor({"-d", "-k", kPhrase, "doc.pdf.vlk", "back.pdf"}, inDir(dir, ""));
  EXPECT_EQ(d.exitCode, 0) << d.out;
  EXPECT_NE(d.out.find(hashed), std::string::npos) << d.out;
  EXPECT_TRUE(readFile(dir.file("back.pdf")) == data);
}

TEST(RoundTrip, SummaryAndClosingLinesByFunctionAndQuietLevel) {
  TempDir dir;
  const auto options = inDir(dir, "keyiter:100");
  testing::writeFile(dir.file("plain.bin"), testing::randomBytes(30005, 2));
  ASSERT_EQ(runVexlor({"-e", "-k", kPhrase, "plain.bin", "sealed.vlk"}, options).exitCode, 0);

  // 78 blanks and a carriage return wipe the progress line.  The rate is
  // the time's (progress_test drives it through the clock), so it is
  // compared as N.
  const std::string clear = std::string(78, ' ') + "\r";
  const std::string encrypted = clear + "encrypted 30005 bytes at N k/sec\n";
  const std::string decrypted = clear + "decrypted 30005 bytes at N k/sec\n";
  static const std::regex rate(" at [0-9]+ k/sec\n");
  const std::string outer = "\n*** outer integrity checked - OK ***\n";
  const std::string full = "\n*** full integrity checked - OK ***\n";
  struct Case {
    std::vector<std::string> args;
    std::string summary;  // empty: nothing printed at all
    std::string closing;  // empty: no closing line
  };
  const std::vector<Case> cases = {
      {{"-e", "-f", "-k", kPhrase, "plain.bin", "x.vlk"}, encrypted, ""},
      {{"-d", "-f", "-k", kPhrase, "sealed.vlk", "x.bin"}, decrypted, ""},
      {{"-t", "sealed.vlk"}, decrypted, outer},
      {{"-T", "-k", kPhrase, "sealed.vlk"}, decrypted, full},
      {{"-q2", "-e", "-f", "-k", kPhrase, "plain.bin", "x.vlk"}, encrypted, ""},
      {{"-q2", "-t", "sealed.vlk"}, decrypted, ""},
      {{"-q2", "-T", "-k", kPhrase, "sealed.vlk"}, decrypted, ""},
      {{"-q", "-e", "-f", "-k", kPhrase, "plain.bin", "x.vlk"}, "", ""},
      {{"-q", "-d", "-f", "-k", kPhrase, "sealed.vlk", "x.bin"}, "", ""},
      {{"-q", "-t", "sealed.vlk"}, "", ""},
      {{"-q", "-T", "-k", kPhrase, "sealed.vlk"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult run = runVexlor(c.args, options);
    EXPECT_EQ(run.exitCode, 0);
    const std::string out = std::regex_replace(run.out, rate, " at N k/sec\n");
    if (c.summary.empty()) {
      EXPECT_EQ(out, "");
      continue;
    }
    const std::string tail = c.summary + c.closing;
    ASSERT_GE(out.size(), tail.size()) << out;
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
    if (c.closing.empty()) {
      EXPECT_EQ(out.find("***"), std::string::npos) << out;
    }
  }
}

std::string upperHex(const std::vector<std::uint8_t>& bytes) {
  std::string s = testing::toHex(bytes);
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

TEST(RoundTrip, VerboseRunsLogTheirStepsButNoSecrets) {
  TempDir dir;
  const auto options = inDir(dir, "verbose,keyiter:100");
  testing::writeFile(dir.file("one.bin"), {0x42});
  const RunResult e = runVexlor({"-e", "-k", kPhrase, "one.bin"}, options);
  ASSERT_EQ(e.exitCode, 0) << e.out;
  const RunResult d = runVexlor({"-d", "-k", kPhrase, "one.bin.vlk", "back.bin"}, options);
  ASSERT_EQ(d.exitCode, 0) << d.out;
  const RunResult t = runVexlor({"-t", "one.bin.vlk"}, options);
  ASSERT_EQ(t.exitCode, 0) << t.out;

  const struct {
    const RunResult& run;
    std::vector<std::string> logged;
    std::vector<std::string> absent;
  } cases[] = {
      {e, {"process 1 bytes\n", "filled 3 gap.\n"}, {"[detected PAD3 format]"}},
      {d,
       {"scanning \"one.bin.vlk\"\n",
        "[detected PAD3 format]\n\nheader hash checked\nversion: 107\nkey iterations: 100\n",
        "outer VRND hash checked\n", "inner VRND hash checked\n", "checked VRND block - ok\n",
        "outer hash checked\n", "inner hash checked\n", "\n\nend of file detected - ok\n"},
       {}},
      // The outer test checks the stored digests only.
      {t,
       {"header hash checked\n", "outer VRND hash checked\n", "outer hash checked\n"},
       {"inner VRND hash checked", "inner hash checked"}},
  };
  const testing::ReadContainer c = testing::readContainer(readFile(dir.file("one.bin.vlk")), kPhrase);
  ASSERT_EQ(c.error, "");
  for (const auto& k : cases) {
    SCOPED_TRACE(k.run.out);
    for (const std::string& line : k.logged) EXPECT_NE(k.run.out.find(line), std::string::npos) << line;
    for (const std::string& line : k.absent) EXPECT_EQ(k.run.out.find(line), std::string::npos) << line;
    EXPECT_EQ(k.run.out.find(kPhrase), std::string::npos);
    for (const auto& key : {c.phase1Key, c.phase2Key}) {
      // No 8 bytes in a row of the key material, in either case of hex.
      for (std::size_t at = 0; at + 8 <= key.size(); ++at) {
        const std::vector<std::uint8_t> part(key.begin() + at, key.begin() + at + 8);
        EXPECT_EQ(k.run.out.find(testing::toHex(part)), std::string::npos);
        EXPECT_EQ(k.run.out.find(upperHex(part)), std::string::npos);
      }
    }
  }
}

// A file that changes between the scan, which takes its size, and the run,
// which reads it: driven through the engine, since the binary leaves no
// moment to change it in between.
TEST(ChangingInput, GrowingOrShrinkingInputIsNotTakenForTheScannedOne) {
  struct Case {
    std::string what;
    std::size_t scanned;
    std::size_t changedTo;
    int result;
    std::string message;  // "@" stands for the input's name
    std::size_t outputSize;  // header, VRND record and the blocks; 0: no file
  };
  constexpr std::size_t kOneFullBlock = testing::kFirstBlockAt + testing::blockSize(30004);
  const std::vector<Case> cases = {
      // The last read overshoots the size the scan saw.
      {"grows past a block boundary", 40000, 40001, 100, "error: input file @ grew while it was read\n", 0},
      // The extra byte is never read: the container has what was scanned.
      {"grows at a block boundary", 30004, 30005, 0, "", kOneFullBlock},
      {"shrinks", 40000, 30000, 1,
       "error: input file incomplete, size may have changed unexpectedly\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string input = dir.file("in.bin");
    const std::string out = dir.file("in.bin.vlk");
    const auto data = testing::randomBytes(c.changedTo > c.scanned ? c.changedTo : c.scanned, 12);
    auto first = [&](std::size_t n) {
      return std::vector<std::uint8_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    };
    testing::writeFile(input, first(c.scanned));

    auto v = std::make_unique<testing::ConsoleVexlor>();
    v->rg()->seed();
    v->settings.quiet = quietOutput;
    v->settings.algorithm = algorithmVc4;
    v->settings.function = Function::encrypt;
    v->secrets.key = kPhrase;
    v->settings.keyIterations = 100;
    ASSERT_EQ(v->setInfileName(input.c_str()), 0);
    v->names.outfileName = out;
    ASSERT_EQ(v->scanInfile(), 0);
    testing::writeFile(input, first(c.changedTo));
    ASSERT_EQ(v->createCipher(), 0);
    ASSERT_EQ(v->setPhase1Keys(0), 0);
    ::testing::internal::CaptureStdout();
    const int result = v->process();
    v->init();  // closes what a failed run left open
    const std::string printed = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(result, c.result);
    std::string message = c.message;
    if (const std::size_t at = message.find('@'); at != std::string::npos) message.replace(at, 1, input);
    EXPECT_EQ(printed, message);
    // A failed encryption leaves no partial container, under any name.
    EXPECT_EQ(testing::listDir(dir.path()).size(), c.outputSize == 0 ? 1u : 2u);
    if (c.outputSize == 0) {
      EXPECT_FALSE(testing::fileExists(out));
      continue;
    }
    const auto container = readFile(out);
    EXPECT_EQ(container.size(), c.outputSize);
    if (c.result == 0) {
      const testing::ReadContainer r = testing::readContainer(container, kPhrase);
      EXPECT_EQ(r.error, "");
      EXPECT_TRUE(r.plain == first(30004));
    }
  }
}

}  // namespace
}  // namespace vexlor
