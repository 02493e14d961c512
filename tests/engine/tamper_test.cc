// Every change and every cut of a container must be caught.  The containers
// are built and opened in memory with a tiny iteration count, so that tens of
// thousands of damaged copies take seconds: the count decides the cost of a
// decryption, never what it finds.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "crypto/md5.h"
#include "engine/vexlor.h"
#include "support/temp_dir.h"

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;

const char* const kPhrase = "tamper sweep";
constexpr std::int32_t kIterations = 1;

// The engine reports each damaged copy on standard output; the sweeps send it
// away, the structural cases keep it to read the message.
class StdoutRedirect {
 public:
  explicit StdoutRedirect(const std::string& path) {
    std::fflush(stdout);
    saved_ = dup(1);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
  }
  ~StdoutRedirect() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }
  StdoutRedirect(const StdoutRedirect&) = delete;
  StdoutRedirect& operator=(const StdoutRedirect&) = delete;

 private:
  int saved_ = -1;
};

Bytes encryptWithEngine(const Bytes& plain) {
  auto v = std::make_unique<Vexlor>();
  v->rg()->seed();
  EXPECT_EQ(v->setMemBlock(plain.data(), static_cast<int>(plain.size())), 0);
  v->secrets.key = kPhrase;
  v->settings.encrypt = 1;
  v->settings.algorithm = algorithmVc4;
  v->settings.keyIterations = kIterations;
  EXPECT_EQ(v->createCipher(), 0);
  EXPECT_EQ(v->setPhase1Keys(0), 0);
  EXPECT_EQ(v->process(), 0);
  return Bytes(v->outData(), v->outData() + v->outSize());
}

// Where the records of an undamaged container lie.
struct Layout {
  std::size_t headerEnd = 0;  // end of the file header = start of VRND
  std::size_t vrndEnd = 0;
  std::vector<std::size_t> blockStarts;
  std::vector<std::size_t> blockEnds;
  std::vector<std::size_t> dataLengths;
};

std::uint32_t u32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

Layout layoutOf(const Bytes& c) {
  Layout l;
  l.headerEnd = 32 + u32(c, 12);
  l.vrndEnd = l.headerEnd + 176;
  for (std::size_t at = l.vrndEnd; at < c.size();) {
    const std::size_t n = u32(c, at + 4);
    const std::size_t e = (n + 20 + 7) / 8 * 8 + 8;
    l.blockStarts.push_back(at);
    l.dataLengths.push_back(n);
    at += 8 + e + 16;
    l.blockEnds.push_back(at);
  }
  return l;
}

// Recomputes every MD5 at its original place, as anyone without the key can:
// what is left to find the change are the checks under the key.
void repairOuterDigests(Bytes& c, const Layout& l) {
  auto put = [&](std::size_t from, std::size_t length) {
    VMD5 md5;
    md5.update(c.data() + from, length);
    std::memcpy(c.data() + from + length, md5.digest(), 16);
  };
  put(0, l.headerEnd - 16);
  put(l.headerEnd, 160);
  for (std::size_t k = 0; k < l.blockStarts.size(); ++k) {
    put(l.blockStarts[k], l.blockEnds[k] - l.blockStarts[k] - 16);
  }
}

// Keyed decryption in memory, the way the program's in-memory mode runs it.
struct Decrypted {
  int result = 0;
  Bytes out;
};

Decrypted decrypt(Vexlor& v, const std::uint8_t* data, std::size_t size) {
  Decrypted d;
  d.result = v.decryptMemory(data, static_cast<int>(size), kPhrase);
  if (v.outSize() > 0) d.out.assign(v.outData(), v.outData() + v.outSize());
  return d;
}

// The keyless outer test, set up as the command line's -t does it.
int runOuterTest(Vexlor& v, const std::uint8_t* data, std::size_t size) {
  v.init();
  if (int r = v.setMemBlock(data, static_cast<int>(size))) return r;
  v.settings.encrypt = 0;
  v.settings.functionGiven = 1;
  v.settings.testMode = outerTest;
  if (int r = v.scanInfile()) return r;
  if (int r = v.createCipher()) return r;
  return v.process();
}

// The figures of a sweep, for the record (docs/testing.md quotes them).
void report(const char* what, std::size_t tried, std::size_t missed) {
  std::printf("[  sweep   ] %s: %zu tried, %zu caught\n", what, tried, tried - missed);
}

bool isPrefix(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

class TamperSweep : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    plain_ = testing::randomBytes(GetParam(), static_cast<std::uint32_t>(GetParam()));
    container_ = encryptWithEngine(plain_);
    layout_ = layoutOf(container_);
    ASSERT_EQ(layout_.blockEnds.back(), container_.size());
    engine_ = std::make_unique<Vexlor>();
    // The sweep is worth nothing unless the undamaged container passes.
    Decrypted whole;
    int outer = 0;
    {
      StdoutRedirect quiet("/dev/null");
      whole = decrypt(*engine_, container_.data(), container_.size());
      outer = runOuterTest(*engine_, container_.data(), container_.size());
    }
    ASSERT_EQ(whole.result, 0);
    ASSERT_EQ(whole.out, plain_);
    ASSERT_EQ(outer, 0);
  }

  // One bit of every byte, a different bit from byte to byte.
  template <typename Check>
  void forEveryChange(const Bytes& c, bool repair, Check check) {
    StdoutRedirect quiet("/dev/null");
    for (std::size_t i = 0; i < c.size(); ++i) {
      Bytes changed = c;
      changed[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
      if (repair) repairOuterDigests(changed, layout_);
      check(i, changed);
    }
  }

  // Inside a digest field: the forgery rewrites it, which undoes the change.
  bool digestField(std::size_t i) const {
    auto within = [i](std::size_t end) { return i + 16 >= end && i < end; };
    if (within(layout_.headerEnd) || within(layout_.vrndEnd)) return true;
    for (std::size_t end : layout_.blockEnds) {
      if (within(end)) return true;
    }
    return false;
  }

  // Inside the enciphered part of the VRND record or of a block.
  bool enciphered(std::size_t i) const {
    if (i >= layout_.headerEnd + 8 && i < layout_.headerEnd + 160) return true;
    for (std::size_t k = 0; k < layout_.blockStarts.size(); ++k) {
      if (i >= layout_.blockStarts[k] + 8 && i < layout_.blockEnds[k] - 16) return true;
    }
    return false;
  }

  Bytes plain_;
  Bytes container_;
  Layout layout_;
  std::unique_ptr<Vexlor> engine_;
};

TEST_P(TamperSweep, KeyedDecryptionFailsOnEveryChangeAndDeliversOnlyCorrectText) {
  std::vector<std::size_t> missed, wrongText;
  forEveryChange(container_, false, [&](std::size_t i, const Bytes& changed) {
    const Decrypted d = decrypt(*engine_, changed.data(), changed.size());
    if (d.result == 0) missed.push_back(i);
    if (!isPrefix(d.out, plain_)) wrongText.push_back(i);
  });
  report("keyed decryption, changes", container_.size(), missed.size());
  EXPECT_TRUE(missed.empty()) << "first missed change at offset " << missed.front();
  EXPECT_TRUE(wrongText.empty()) << "wrong text delivered after a change at " << wrongText.front();
}

TEST_P(TamperSweep, KeyedDecryptionFailsWhenTheOuterDigestsWereForged) {
  // Changes to the digests themselves are undone by the forgery.  Under a
  // forged header digest the iteration count is the forger's choice,
  // and the reader repeats it: a flipped high bit costs hours.  Those changes
  // are left out; the low bits of the same field show that any other count
  // is caught.
  constexpr std::size_t kCountField = 20;
  constexpr std::uint32_t kAffordableCount = 20000;
  std::size_t skipped = 0;
  std::vector<std::size_t> missed, wrongText, outerMissedEnciphered;
  forEveryChange(container_, true, [&](std::size_t i, const Bytes& changed) {
    if (digestField(i) ||
        (i >= kCountField && i < kCountField + 4 && u32(changed, kCountField) > kAffordableCount)) {
      ++skipped;
      return;
    }
    const Decrypted d = decrypt(*engine_, changed.data(), changed.size());
    if (d.result == 0) missed.push_back(i);
    if (!isPrefix(d.out, plain_)) wrongText.push_back(i);
    // The forgery must be good enough to fool the keyless test wherever the
    // key is the only protection, or this sweep proves nothing.
    if (enciphered(i) && runOuterTest(*engine_, changed.data(), changed.size()) != 0) {
      outerMissedEnciphered.push_back(i);
    }
  });
  report("keyed decryption, changes with forged outer digests", container_.size() - skipped,
         missed.size());
  EXPECT_TRUE(missed.empty()) << missed.size() << " missed, the first at offset " << missed.front();
  EXPECT_TRUE(wrongText.empty()) << "wrong text delivered after a change at " << wrongText.front();
  EXPECT_TRUE(outerMissedEnciphered.empty()) << "forgery at " << outerMissedEnciphered.front();
}

TEST_P(TamperSweep, KeylessTestFailsOnEveryChange) {
  std::vector<std::size_t> missed;
  forEveryChange(container_, false, [&](std::size_t i, const Bytes& changed) {
    if (runOuterTest(*engine_, changed.data(), changed.size()) == 0) missed.push_back(i);
  });
  report("keyless test, changes", container_.size(), missed.size());
  EXPECT_TRUE(missed.empty()) << missed.size() << " missed, the first at offset " << missed.front();
}

TEST_P(TamperSweep, EveryCutFailsExceptBlockEndsTheKeylessTestCannotSee) {
  // After the VRND record and after each complete block but the last, every
  // outer hash is intact; only the missing EOF flag, under the key, shows.
  std::set<std::size_t> invisible = {layout_.vrndEnd};
  for (std::size_t k = 0; k + 1 < layout_.blockEnds.size(); ++k) invisible.insert(layout_.blockEnds[k]);

  std::vector<std::size_t> keyedMissed, wrongText, outerMissed, outerRefusedBlockEnd;
  {
    StdoutRedirect quiet("/dev/null");
    for (std::size_t cut = 0; cut < container_.size(); ++cut) {
      const Decrypted d = decrypt(*engine_, container_.data(), cut);
      if (d.result == 0) keyedMissed.push_back(cut);
      if (!isPrefix(d.out, plain_)) wrongText.push_back(cut);
      const int outer = runOuterTest(*engine_, container_.data(), cut);
      if (invisible.count(cut) != 0) {
        if (outer != 0) outerRefusedBlockEnd.push_back(cut);
      } else if (outer == 0) {
        outerMissed.push_back(cut);
      }
    }
  }
  report("keyed decryption, cuts", container_.size(), keyedMissed.size());
  report("keyless test, cuts other than at block ends", container_.size() - invisible.size(),
         outerMissed.size());
  EXPECT_TRUE(keyedMissed.empty()) << "keyed decryption accepted a cut at " << keyedMissed.front();
  EXPECT_TRUE(wrongText.empty()) << "wrong text delivered after a cut at " << wrongText.front();
  EXPECT_TRUE(outerMissed.empty()) << "keyless test accepted a cut at " << outerMissed.front();
  EXPECT_TRUE(outerRefusedBlockEnd.empty()) << "cut at " << outerRefusedBlockEnd.front();
}

// 1000 bytes: one block; 30103 bytes: a full block and a short one.
std::string sweepName(const ::testing::TestParamInfo<std::size_t>& p) {
  return p.param < 30004 ? "OneBlock" : "TwoBlocks";
}
INSTANTIATE_TEST_SUITE_P(Containers, TamperSweep, ::testing::Values(1000, 30103), sweepName);

// Whole records added, moved, repeated or left out: each record's outer hash
// stays intact, so the keyless test sees no fault where the records still
// parse, and only the keystream running across blocks and the EOF flag,
// under the key, reveal the change.
struct Rearrangement {
  const char* name;
  // Builds the damaged container from the three-block one; `other` is a
  // second container of the same plain text under the same phrase.
  Bytes (*build)(const Bytes& c, const Layout& l, const Bytes& other, const Layout& ol);
  bool keyedSucceeds;
  const char* keyedMessage;
  int deliveredBlocks;  // blocks of plain text delivered before the verdict
  bool outerSucceeds;
  const char* outerMessage;  // nullptr: none expected
};

Bytes range(const Bytes& c, std::size_t from, std::size_t to) { return Bytes(c.begin() + from, c.begin() + to); }
Bytes block(const Bytes& c, const Layout& l, int k) { return range(c, l.blockStarts[k], l.blockEnds[k]); }
Bytes front(const Bytes& c, const Layout& l) { return range(c, 0, l.vrndEnd); }
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Rearrangement kRearrangements[] = {
    {"five bytes appended",
     [](const Bytes& c, const Layout&, const Bytes&, const Layout&) { return join({c, Bytes{1, 2, 3, 4, 5}}); },
     true, "superfluous data attached to file - ignoring", 3, false, "error: no block header"},
    {"a block header appended",
     [](const Bytes& c, const Layout&, const Bytes&, const Layout&) {
       return join({c, Bytes{'B', 'L', 'O', 'K', 0, 0, 0, 1}});
     },
     true, "superfluous data attached to file - ignoring", 3, false, "error: file incomplete"},
    {"garbage appended",
     [](const Bytes& c, const Layout&, const Bytes&, const Layout&) { return join({c, Bytes(40, 'x')}); }, true,
     "superfluous data attached to file - ignoring", 3, false, "error: wrong block header xxxxxxxx"},
    {"last block repeated at the end",
     [](const Bytes& c, const Layout& l, const Bytes&, const Layout&) { return join({c, block(c, l, 2)}); }, true,
     "superfluous data attached to file - ignoring", 3, true, nullptr},
    {"last block dropped",
     [](const Bytes& c, const Layout& l, const Bytes&, const Layout&) {
       return join({front(c, l), block(c, l, 0), block(c, l, 1)});
     },
     false, "ERROR: encrypted file got truncated - no EOF flag found", 2, true, nullptr},
    {"middle block dropped",
     [](const Bytes& c, const Layout& l, const Bytes&, const Layout&) {
       return join({front(c, l), block(c, l, 0), block(c, l, 2)});
     },
     false, "inner digest mismatch - probably wrong passphrase", 1, true, nullptr},
    {"first block dropped",
     [](const Bytes& c, const Layout& l, const Bytes&, const Layout&) {
       return join({front(c, l), block(c, l, 1), block(c, l, 2)});
     },
     false, "inner digest mismatch - probably wrong passphrase", 0, true, nullptr},
    {"first two blocks swapped",
     [](const Bytes& c, const Layout& l, const Bytes&, const Layout&) {
       return join({front(c, l), block(c, l, 1), block(c, l, 0), block(c, l, 2)});
     },
     false, "inner digest mismatch - probably wrong passphrase", 0, true, nullptr},
    {"last two blocks swapped",
     [](const Bytes& c, const Layout& l, const Bytes&, const Layout&) {
       return join({front(c, l), block(c, l, 0), block(c, l, 2), block(c, l, 1)});
     },
     false, "inner digest mismatch - probably wrong passphrase", 1, true, nullptr},
    {"first block repeated",
     [](const Bytes& c, const Layout& l, const Bytes&, const Layout&) {
       return join({front(c, l), block(c, l, 0), block(c, l, 0), block(c, l, 1), block(c, l, 2)});
     },
     false, "inner digest mismatch - probably wrong passphrase", 1, true, nullptr},
    {"middle block taken from another container",
     [](const Bytes& c, const Layout& l, const Bytes& o, const Layout& ol) {
       return join({front(c, l), block(c, l, 0), block(o, ol, 1), block(c, l, 2)});
     },
     false, "inner digest mismatch - probably wrong passphrase", 1, true, nullptr},
    {"header and VRND record taken from another container",
     [](const Bytes& c, const Layout& l, const Bytes& o, const Layout& ol) {
       return join({front(o, ol), block(c, l, 0), block(c, l, 1), block(c, l, 2)});
     },
     false, "inner digest mismatch - probably wrong passphrase", 0, true, nullptr},
    {"VRND record taken from another container",
     [](const Bytes& c, const Layout& l, const Bytes& o, const Layout& ol) {
       return join({range(c, 0, l.headerEnd), range(o, ol.headerEnd, ol.vrndEnd), block(c, l, 0),
                    block(c, l, 1), block(c, l, 2)});
     },
     false, "inner VRND hash mismatch, probably wrong key.", 0, true, nullptr},
};

TEST(TamperRearranged, WholeRecordsAddedMovedRepeatedOrDropped) {
  // Three blocks: 30004, 30004 and 1 byte.
  const Bytes plain = testing::randomBytes(2 * 30004 + 1, 3);
  const Bytes c = encryptWithEngine(plain);
  const Bytes other = encryptWithEngine(plain);
  const Layout l = layoutOf(c);
  const Layout ol = layoutOf(other);
  ASSERT_EQ(l.blockStarts.size(), 3u);
  testing::TempDir dir;
  const std::string log = dir.file("stdout");
  Vexlor v;

  for (const Rearrangement& r : kRearrangements) {
    SCOPED_TRACE(r.name);
    const Bytes damaged = r.build(c, l, other, ol);
    Decrypted d;
    int outer = 0;
    {
      StdoutRedirect capture(log);
      d = decrypt(v, damaged.data(), damaged.size());
    }
    const std::string keyedText = testing::readText(log);
    {
      StdoutRedirect capture(log);
      outer = runOuterTest(v, damaged.data(), damaged.size());
    }
    const std::string outerText = testing::readText(log);

    EXPECT_EQ(d.result == 0, r.keyedSucceeds);
    EXPECT_NE(keyedText.find(r.keyedMessage), std::string::npos) << keyedText;
    std::size_t delivered = 0;
    for (int k = 0; k < r.deliveredBlocks; ++k) delivered += l.dataLengths[static_cast<std::size_t>(k)];
    EXPECT_EQ(d.out, Bytes(plain.begin(), plain.begin() + static_cast<long>(delivered)));

    EXPECT_EQ(outer == 0, r.outerSucceeds) << outerText;
    if (r.outerMessage != nullptr) {
      EXPECT_NE(outerText.find(r.outerMessage), std::string::npos) << outerText;
    }
  }
}

}  // namespace
}  // namespace vexlor
