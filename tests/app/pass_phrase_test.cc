#include "app/pass_phrase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogue.h"
#include "platform/env.h"
#include "cli/vexlor.h"
#include "support/pty_session.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using testing::PtySession;
using testing::RunOptions;
using testing::runVexlor;
using testing::TempDir;

// ---------------------------------------------------------------------------
// The dialogue on a real terminal.

const std::string kEncryptPrompt = "please enter encryption key, it will not be displayed:\n";
const std::string kDecryptPrompt = "please enter decryption key, it will not be displayed:\n";
const std::string kConfirmRequest =
    "Please type the key again for confirmation.\n"
    "matching characters are displayed as '*', unmatching as '#'\n";
const std::string kMismatch = "mismatch - try again, or enter an empty key to exit.\n";

class PassPhraseDialogue : public ::testing::Test {
 protected:
  void SetUp() override {
    plain_ = testing::randomBytes(5000, 31);
    testing::writeFile(dir_.file("plain.txt"), plain_);
  }

  // An encryption of plain.txt to plain.vlk that asks for the phrase.
  std::unique_ptr<PtySession> startEncryption(const std::string& settings = "keyiter:100") {
    std::remove(dir_.file("plain.vlk").c_str());  // no overwrite question
    auto s = std::make_unique<PtySession>(std::vector<std::string>{"-e", "plain.txt", "plain.vlk"},
                                          dir_.path(),
                                          std::map<std::string, std::string>{{"VEXLOR", settings}});
    EXPECT_TRUE(s->waitFor("it will not be displayed:")) << s->output();
    // Keys typed now must reach the program, not the terminal's echo.
    EXPECT_FALSE(s->echoOn());
    return s;
  }

  // The container opens with exactly this phrase and gives back plain.txt.
  void expectDecryptsWith(const std::string& phrase) {
    RunOptions o;
    o.cwd = dir_.path();
    const auto r = runVexlor({"-d", "-f", "-k", phrase, "plain.vlk", "back.txt"}, o);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(testing::readFile(dir_.file("back.txt")), plain_);
  }

  TempDir dir_;
  std::vector<std::uint8_t> plain_;
};

// The line of the first entry shows marks, the dots of the checksum and the
// strength label by length; "nodots" leaves out only the dots.  The empty
// confirmation then gives up without writing a file.
TEST_F(PassPhraseDialogue, FirstEntryShowsMarksDotsAndStrengthLabel) {
  struct Case {
    const char* phrase;
    const char* settings;
    const char* line;
  };
  const Case cases[] = {
      {"Zq", "keyiter:100", ">**< ... ... ...    (unsecure)"},
      {"abc", "keyiter:100", ">***< ... .   (unsecure)"},
      {"Wq4z", "keyiter:100", ">****< ... ...    (very weak)"},
      {"Wq4zR", "keyiter:100", ">*****< ... ..   (weak)"},
      {"Wq4zRt", "keyiter:100", ">******< ... ."},
      {"Wq4zRtu", "keyiter:100", ">*******< ... ... ... "},
      {"abc", "nodots,keyiter:100", ">***<    (unsecure)"},
      {"Wq4zRt", "keyiter:100 nodots", ">******< "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.phrase) + " with " + c.settings);
    auto s = startEncryption(c.settings);
    s->type(std::string(c.phrase) + "\r");
    ASSERT_TRUE(s->waitFor("unmatching as '#'")) << s->output();
    s->type("\r");
    EXPECT_EQ(s->wait(), 1);
    const std::string screen = s->screen();
    EXPECT_NE(screen.find(kEncryptPrompt + c.line + "\n" + kConfirmRequest + ">< \nexiting...\n"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find(c.phrase), std::string::npos) << screen;
    EXPECT_FALSE(testing::fileExists(dir_.file("plain.vlk")));
  }
}

TEST_F(PassPhraseDialogue, EmptyFirstEntryExits) {
  for (const char* settings : {"keyiter:100", "nodots"}) {
    SCOPED_TRACE(settings);
    auto s = startEncryption(settings);
    s->type("\r");
    EXPECT_EQ(s->wait(), 1);
    const std::string dots = std::strcmp(settings, "nodots") == 0 ? "" : ".";
    EXPECT_NE(s->screen().find(kEncryptPrompt + ">< " + dots + "\nexiting...\n"), std::string::npos)
        << s->output();
    EXPECT_EQ(s->screen().find("Please type"), std::string::npos);
    EXPECT_FALSE(testing::fileExists(dir_.file("plain.vlk")));
    EXPECT_TRUE(s->echoOn());
  }
}

TEST_F(PassPhraseDialogue, RefusedCharactersRedrawTheMarksTyped) {
  auto s = startEncryption();
  s->type("ab$@~c\r");
  ASSERT_TRUE(s->waitFor("unmatching as '#'"));
  s->type("abc\r");
  ASSERT_EQ(s->wait(), 0) << s->output();
  const std::string notice = " [ignored invalid character]\n";
  EXPECT_NE(s->screen().find(kEncryptPrompt + ">**" + notice + ">**" + notice + ">**" + notice +
                              ">***< ... .   (unsecure)\n" + kConfirmRequest + ">***< \n"),
            std::string::npos)
      << s->output();
  expectDecryptsWith("abc");
}

TEST_F(PassPhraseDialogue, BlankAndPunctuationAreAccepted) {
  const std::string phrase = " !\"%&/()=?\\+*#,.;:-<>|_[]{}x";
  auto s = startEncryption();
  s->type(phrase + "\r");
  ASSERT_TRUE(s->waitFor("unmatching as '#'"));
  s->type(phrase + "\r");
  ASSERT_EQ(s->wait(), 0) << s->output();
  const std::string marks(phrase.size(), '*');
  EXPECT_NE(s->screen().find(">" + marks + "< ... ... ... \n" + kConfirmRequest + ">" + marks + "< \n"),
            std::string::npos)
      << s->output();
  EXPECT_EQ(s->screen().find(phrase), std::string::npos);
  expectDecryptsWith(phrase);
}

// Backspace on the empty line shows nothing; after it has taken back the 'b',
// the next key goes into the freed place.  The terminal's erase key (DEL) and
// Ctrl-H both act as backspace.
TEST_F(PassPhraseDialogue, BackspaceFreesThePlaceOfTheLastCharacter) {
  for (const char* erase : {"\x7f", "\b"}) {
    SCOPED_TRACE(erase[0] == '\b' ? "Ctrl-H" : "DEL");
    auto s = startEncryption();
    s->type(std::string(erase) + "ab" + erase + "xc\r");
    ASSERT_TRUE(s->waitFor("unmatching as '#'"));
    s->type("axc\r");
    ASSERT_EQ(s->wait(), 0) << s->output();
    EXPECT_NE(s->screen().find(kEncryptPrompt + ">**\b \b**< .   (unsecure)\n"), std::string::npos)
        << s->output();
    expectDecryptsWith("axc");
  }
}

TEST_F(PassPhraseDialogue, EntryKeepsEightyNineCharacters) {
  std::string typed;
  for (int k = 0; k < 95; ++k) typed += k % 3 ? static_cast<char>('a' + k % 26) : static_cast<char>('0' + k % 10);
  auto s = startEncryption();
  s->type(typed + "\r");
  ASSERT_TRUE(s->waitFor("unmatching as '#'", 20000));
  s->type(typed + "\r");
  ASSERT_EQ(s->wait(), 0) << s->output();
  const std::string marks(89, '*');
  EXPECT_NE(s->screen().find(kEncryptPrompt + ">" + marks + "< ... ... \n" + kConfirmRequest + ">" +
                              marks + "< \n"),
            std::string::npos)
      << s->output();
  expectDecryptsWith(typed.substr(0, 89));
}

// '#' marks the wrong character at its place and every character beyond the
// first entry; the mismatch starts the whole dialogue again, and the second
// phrase, shorter than the first, is the one that counts.
TEST_F(PassPhraseDialogue, MismatchMarksTheDifferencesAndStartsAgain) {
  auto s = startEncryption();
  s->type("abcdef\r");
  ASSERT_TRUE(s->waitFor("unmatching as '#'"));
  s->type("abXdefgh\r");
  ASSERT_TRUE(s->waitFor("mismatch"));
  s->type("Zq7\r");
  s->type("Zq7\r");
  ASSERT_EQ(s->wait(), 0) << s->output();
  const std::string screen = s->screen();
  EXPECT_NE(screen.find(kEncryptPrompt + ">******< ... ... \n" + kConfirmRequest + ">**#***##< \n" +
                        kMismatch + kEncryptPrompt + ">***< ... ..   (unsecure)\n" + kConfirmRequest +
                        ">***< \n"),
            std::string::npos)
      << screen;
  for (const char* typed : {"abcdef", "abXdefgh", "Zq7"}) EXPECT_EQ(screen.find(typed), std::string::npos);
  expectDecryptsWith("Zq7");
}

TEST_F(PassPhraseDialogue, DecryptionAsksOnce) {
  RunOptions o;
  o.cwd = dir_.path();
  o.env = {{"VEXLOR", "keyiter:100"}};
  ASSERT_EQ(runVexlor({"-e", "-k", "Wq4zRt", "plain.txt", "plain.vlk"}, o).exitCode, 0);

  // The inner test asks with the decryption word too.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-d", "plain.vlk", "back.txt"}, std::vector<std::string>{"-T", "plain.vlk"}}) {
    SCOPED_TRACE(args[0]);
    PtySession s(args, dir_.path());
    ASSERT_TRUE(s.waitFor("it will not be displayed:")) << s.output();
    EXPECT_FALSE(s.echoOn());
    s.type("Wq4zRt\r");
    ASSERT_EQ(s.wait(), 0) << s.output();
    const std::string screen = s.screen();
    EXPECT_NE(screen.find(kDecryptPrompt + ">******< ... .\n"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Please type"), std::string::npos);
    EXPECT_EQ(screen.find("Wq4zRt"), std::string::npos);
  }
  EXPECT_EQ(testing::readFile(dir_.file("back.txt")), plain_);
}

// The cursor and editing keys of a terminal send escape sequences; each is
// one ignored key, and none of its bytes enters the phrase.
TEST_F(PassPhraseDialogue, ArrowHomeAndEndKeysAddNothing) {
  const std::vector<std::string> keys = {"\x1b[D", "\x1b[C", "\x1b[A", "\x1b[B", "\x1b[H",
                                         "\x1b[F", "\x1bOH", "\x1bOF", "\x1b[1~", "\x1b[4~",
                                         "\x1b[1;5D", "\x1b[3~"};
  auto s = startEncryption();
  s->type("ab");
  for (const std::string& k : keys) s->typeAtOnce(k);
  s->type("c\r");
  ASSERT_TRUE(s->waitFor("unmatching as '#'")) << s->output();
  s->typeAtOnce("\x1b[D");
  s->type("abc\r");
  ASSERT_EQ(s->wait(), 0) << s->output();
  const std::string screen = s->screen();
  std::size_t notices = 0;
  for (std::size_t at = screen.find("[ignored invalid character]"); at != std::string::npos;
       at = screen.find("[ignored invalid character]", at + 1)) {
    ++notices;
  }
  EXPECT_EQ(notices, keys.size() + 1) << screen;
  EXPECT_EQ(screen.find("[D"), std::string::npos) << screen;
  expectDecryptsWith("abc");
}

// ---------------------------------------------------------------------------
// The same operations on an engine, with keys from a script: exact bytes and
// the stirring of the random generator.

class ScriptedKeys : public Env {
 public:
  explicit ScriptedKeys(std::string keys) : keys_(std::move(keys)) {}

  // A 0 in the script is a poll that finds no key.  Past the script's end
  // every poll answers Enter, so a short script cannot hang a test.
  int peekKey() override {
    if (next_ >= keys_.size()) return 13;
    return static_cast<unsigned char>(keys_[next_++]);
  }
  void sleepMillis(std::int32_t) override {}
  std::int64_t nowMicros() override { return now_ += 1500; }
  int runAndWait(const std::vector<std::string>&) override { return -1; }

 private:
  std::string keys_;
  std::size_t next_ = 0;
  std::int64_t now_ = 1700000000LL * 1000000;
};

std::string captured() {
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

TEST(HiddenLine, ExactOutputAndStoredText) {
  struct Case {
    std::string keys;
    int capacity;
    const char* reference;
    int showChecksum;
    int showDots;
    std::string out;
    std::string stored;
  };
  const std::string ignored = " [ignored invalid character]\n>";
  const Case cases[] = {
      // Backspace on the empty line prints nothing; DEL (127) is no backspace.
      {std::string("\bab\b$") + "\x7f" + "c\r", 90, nullptr, 1, 1,
       ">**\b \b" + ignored + "*" + ignored + "**< ... ... ...    (unsecure)\n", "ac"},
      {"abc\n", 90, nullptr, 1, 0, ">***<    (unsecure)\n", "abc"},
      {"\r", 90, nullptr, 1, 1, ">< .\n", ""},
      {"\r", 90, nullptr, 0, 1, ">< \n", ""},
      // Capacity 4 holds three characters and the terminator.
      {"Wq4zRt\r", 4, nullptr, 1, 1, ">***< ... ... ..   (unsecure)\n", "Wq4"},
      {"abXdefgh\r", 90, "abcdef", 0, 1, ">**#***##< \n", "abXdefgh"},
      // Marks compare with the reference at the position the key lands on.
      {"aX\bbc\r", 90, "abc", 0, 1, ">*#\b \b**< \n", "abc"},
      {"\t\x1b'^`\x80\xff\r", 90, nullptr, 0, 1,
       ">" + ignored + ignored + ignored + ignored + ignored + ignored + ignored + "< \n", ""},
      // A terminal's escape sequence is one ignored key: the arrows, Home and
      // End in both encodings, a modified arrow, Delete, a function key.
      {"ab\x1b[Dc\x1b[C\x1b[A\x1b[B\r", 90, nullptr, 0, 1,
       ">**" + ignored + "***" + ignored + "***" + ignored + "***" + ignored + "***< \n", "abc"},
      {"x\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[1;5C\x1b[3~\x1bOP\x1b[15~y\r", 90, nullptr, 0, 1,
       ">*" + ignored + "*" + ignored + "*" + ignored + "*" + ignored + "*" + ignored + "*" + ignored + "*" +
           ignored + "*" + ignored + "*" + ignored + "*" + ignored + "**< \n",
       "xy"},
      // A lone Escape key, and Escape before a key that starts no sequence:
      // that key is taken on its own.
      {std::string("a\x1b\0\0\0b\x1bq\r", 9), 90, nullptr, 0, 1,
       ">*" + ignored + "**" + ignored + "***< \n", "abq"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    ScriptedKeys keys(c.keys);
    Vexlor v;
    v.useEnv(&keys);
    v.settings.showDots = c.showDots;
    char buffer[100];
    std::memset(buffer, 'Z', sizeof buffer);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(readHiddenLine(buffer, c.capacity, c.reference, c.showChecksum != 0, v.settings.showDots != 0,
                             *v.rg(), keys),
              0);
    EXPECT_EQ(captured(), c.out);
    EXPECT_EQ(std::string(buffer), c.stored);
    EXPECT_EQ(buffer[c.capacity], 'Z') << "written past the capacity";
  }
}

// Every key press stirs the generator once (16 bytes into its pool), also
// Enter, backspace and refused keys; polls that find no key do not.
TEST(HiddenLine, EveryKeyPressStirsTheGenerator) {
  struct Case {
    std::string keys;
    int presses;
  };
  const Case cases[] = {
      {"\r", 1},
      {std::string("a\0\0$\b\b", 6) + "\x7f\r", 6},
      {std::string(89 + 5, 'k') + "\r", 95},
      // The bytes of a swallowed sequence are key presses too.
      {"\x1b[1;5Cq\x1bz\r", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.presses);
    ScriptedKeys keys(c.keys);
    Vexlor v;
    v.useEnv(&keys);
    const std::vector<std::uint8_t> before(v.rg()->pool(), v.rg()->pool() + VRG::kPoolLength);
    char buffer[100] = {};
    ::testing::internal::CaptureStdout();
    readHiddenLine(buffer, 90, nullptr, true, v.settings.showDots != 0, *v.rg(), keys);
    captured();
    EXPECT_EQ(v.rg()->writePosition(), 16 * c.presses % VRG::kPoolLength);
    EXPECT_NE(std::vector<std::uint8_t>(v.rg()->pool(), v.rg()->pool() + VRG::kPoolLength), before);
  }
}

TEST(EnterKey, WholeDialogues) {
  struct Case {
    const char* name;
    int encrypt;
    std::string keys;
    int result;
    std::string out;
    const char* phrase;  // null: no phrase designated
  };
  const Case cases[] = {
      {"encryption", 1, "abc\rabc\r", 1,
       kEncryptPrompt + ">***< ... .   (unsecure)\n" + kConfirmRequest + ">***< \n", "abc"},
      {"decryption", 0, "abc\r", 1, kDecryptPrompt + ">***< ... .   (unsecure)\n", "abc"},
      {"mismatch, then a shorter phrase", 1, "abcdef\rabcdeg\rZq7\rZq7\r", 1,
       kEncryptPrompt + ">******< ... ... \n" + kConfirmRequest + ">*****#< \n" + kMismatch + kEncryptPrompt +
           ">***< ... ..   (unsecure)\n" + kConfirmRequest + ">***< \n",
       "Zq7"},
      {"case counts", 1, "abc\rABC\r\r", 0,
       kEncryptPrompt + ">***< ... .   (unsecure)\n" + kConfirmRequest + ">###< \n" + kMismatch + kEncryptPrompt +
           ">< .\nexiting...\n",
       nullptr},
      {"empty confirmation", 1, "abc\r\r", 0,
       kEncryptPrompt + ">***< ... .   (unsecure)\n" + kConfirmRequest + ">< \nexiting...\n", nullptr},
      {"empty entry", 0, "\r", 0, kDecryptPrompt + ">< .\nexiting...\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedKeys keys(c.keys);
    Vexlor v;
    v.useEnv(&keys);
    v.settings.function = c.encrypt ? Function::encrypt : Function::decrypt;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(enterKey(v), c.result);
    EXPECT_EQ(captured(), c.out);
    if (c.phrase != nullptr) {
      EXPECT_EQ(v.secrets.key, v.secrets.keyBuf);
      EXPECT_STREQ(v.secrets.keyBuf, c.phrase);
    } else {
      EXPECT_EQ(v.secrets.key, nullptr);
    }
  }
}

TEST(ValidCharacter, LettersDigitsAndTheListedPunctuation) {
  const std::string punctuation = "!\"%&/()=?\\+*#,.;:-<>| _[]{}";
  EXPECT_EQ(std::string(pszValidChars), punctuation);
  for (long code = 1; code <= 255; ++code) {
    const bool alnum = (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
    const bool listed = code < 128 && punctuation.find(static_cast<char>(code)) != std::string::npos;
    EXPECT_EQ(validCharacter(code), alnum || listed ? 1 : 0) << "code " << code;
  }
  // Codes beyond a byte never match a listed character by truncation.
  EXPECT_EQ(validCharacter(256 + '!'), 0);
  EXPECT_EQ(validCharacter(0), 0);
}

}  // namespace
}  // namespace vexlor
