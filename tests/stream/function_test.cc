// The function of a run as one value: what each one asks of the run, and the
// parts the command line composes it from.
#include "stream/function.h"

#include <gtest/gtest.h>

namespace vexlor {
namespace {

constexpr Function kGivenFunctions[] = {
    Function::encrypt,          Function::decrypt,
    Function::recover,          Function::testOuter,
    Function::testInner,        Function::digestMd5,
    Function::digestSha1,       Function::digestBoth,
    Function::digestMd5Listing, Function::plainInnerTest,
    Function::plainInnerTestQuiet, Function::testOuterQuiet,
    Function::testInnerQuiet,   Function::recoverOuterTest,
    Function::recoverOuterTestQuiet, Function::recoverInnerTest,
    Function::recoverInnerTestQuiet,
};

// Two functions with the same parts would make the command line pick one of
// them for both.
TEST(Function, EachGivenFunctionIsTheOneItsPartsMake) {
  for (Function f : kGivenFunctions) {
    SCOPED_TRACE(static_cast<int>(f));
    EXPECT_EQ(functionOf(partsOf(f)), f);
    EXPECT_TRUE(isGiven(f));
  }
  EXPECT_FALSE(isGiven(Function::chosenByScan));
  // The parts of a decryption, before the scan saw the input.
  EXPECT_EQ(functionOf(partsOf(Function::chosenByScan)), Function::decrypt);
}

TEST(Function, AnswersWhatTheRunAsks) {
  const struct {
    Function function;
    bool plain, output, container, phrase, digest, recovers, hidesProgress;
  } cases[] = {
      {Function::chosenByScan, false, true, false, true, false, false, false},
      {Function::encrypt, true, true, true, true, false, false, false},
      {Function::decrypt, false, true, false, true, false, false, false},
      {Function::recover, false, true, false, true, false, true, false},
      {Function::testOuter, false, false, false, false, false, false, false},
      {Function::testInner, false, false, false, true, false, false, false},
      {Function::digestMd5, true, false, false, false, true, false, true},
      {Function::digestSha1, true, false, false, false, true, false, true},
      {Function::digestBoth, true, false, false, false, true, false, true},
      {Function::digestMd5Listing, true, false, false, false, true, false, false},
      {Function::plainInnerTest, true, false, false, true, false, false, false},
      {Function::testOuterQuiet, false, false, false, false, false, false, true},
      {Function::recoverInnerTest, false, false, false, true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.function));
    EXPECT_EQ(readsPlainText(c.function), c.plain);
    EXPECT_EQ(writesOutput(c.function), c.output);
    EXPECT_EQ(writesContainer(c.function), c.container);
    EXPECT_EQ(needsPhrase(c.function), c.phrase);
    EXPECT_EQ(isDigest(c.function), c.digest);
    EXPECT_EQ(recovers(c.function), c.recovers);
    EXPECT_EQ(hidesProgress(c.function), c.hidesProgress);
  }
}

// Only a digest run reports which digests it fed; elsewhere a digest option
// given before a test leaves nothing but a hidden progress line.
TEST(Function, ADigestOutsideADigestRunOnlyHidesProgress) {
  for (Digest d : {Digest::md5, Digest::sha1, Digest::both}) {
    EXPECT_EQ(functionOf({false, Check::outer, d, false}), Function::testOuterQuiet);
    EXPECT_EQ(functionOf({true, Check::inner, d, false}), Function::plainInnerTestQuiet);
    EXPECT_EQ(functionOf({false, Check::inner, d, true}), Function::recoverInnerTestQuiet);
  }
  EXPECT_EQ(digestsFed(functionOf({true, Check::outer, Digest::sha1, false})), Digest::sha1);
}

}  // namespace
}  // namespace vexlor
