// Function: what one run does with its input, as one value.
//
// The command line names it with one option or with several (a later option
// replaces the direction and keeps the test or digest an earlier one chose),
// and the input scan completes it when no option named it.  Every part of a
// run asks the value its own question instead of combining flags.
#ifndef VEXLOR_STREAM_FUNCTION_H_
#define VEXLOR_STREAM_FUNCTION_H_

#include <cstdint>

namespace vexlor {

enum class Function : std::uint8_t {
  chosenByScan,  // no function option: a container is decrypted, anything else encrypted
  encrypt,       // -e
  decrypt,       // -d
  recover,       // -dr: decryption that goes on past damage
  testOuter,     // -t: the outer digests, no pass phrase
  testInner,     // -T: every digest, with the pass phrase
  digestMd5,     // -c
  digestSha1,    // -cs
  digestBoth,    // -C
  // What a test option followed by -e leaves: the input is read as plain text.
  digestMd5Listing,  // -t then -e: the MD5 in groups, under the input's name
  plainInnerTest,    // -T then -e: keyed like an encryption, writes nothing
  // A test after a digest option: the test, with the progress line hidden.
  plainInnerTestQuiet,
  testOuterQuiet,
  testInnerQuiet,
  // A test option followed by -dr: recovery into no output.
  recoverOuterTest,
  recoverOuterTestQuiet,
  recoverInnerTest,
  recoverInnerTestQuiet,
};

// The parts a function is made of, as the command line's options set them.
enum class Check : std::uint8_t { none, outer, inner };
enum class Digest : std::uint8_t { none, md5, sha1, both };

struct FunctionParts {
  bool plainInput;  // the input is read as plain text (encryption, digests)
  Check check;      // a test: no output file
  Digest digest;    // the digests a digest option chose
  bool recovers;
};

FunctionParts partsOf(Function function);
// The given function made of these parts (a digest outside a digest run
// counts only as hiding the progress line); chosenByScan when none has them.
Function functionOf(const FunctionParts& parts);

// A function option was given: the input scan checks the direction instead
// of choosing it.
inline bool isGiven(Function f) { return f != Function::chosenByScan; }
// The input is read as plain text: encryption, the digests and what -e
// leaves after a test.
inline bool readsPlainText(Function f) { return partsOf(f).plainInput; }
// The run writes an output file (or standard output); the tests and the
// digests write nothing.
inline bool writesOutput(Function f) { return partsOf(f).check == Check::none; }
inline bool writesContainer(Function f) { return readsPlainText(f) && writesOutput(f); }
// A key is derived from the pass phrase (so one is asked for when missing).
inline bool needsPhrase(Function f) { return partsOf(f).check != Check::outer; }
inline bool isOuterTest(Function f) { return partsOf(f).check == Check::outer; }
inline bool isInnerTest(Function f) { return partsOf(f).check == Check::inner; }
inline bool recovers(Function f) { return partsOf(f).recovers; }
// A digest report replaces the run's summary and closing line.
inline bool isDigest(Function f) { return readsPlainText(f) && isOuterTest(f); }
// The digests to feed while a plain input is read without output.
inline Digest digestsFed(Function f) { return partsOf(f).digest; }
// A digest option hides the progress line, also of a test that follows it.
inline bool hidesProgress(Function f) { return partsOf(f).digest != Digest::none; }
// Verified plain text leaves the run: a decryption or a recovery to a file.
inline bool deliversPlainText(Function f) { return !readsPlainText(f) && writesOutput(f); }

}  // namespace vexlor

#endif  // VEXLOR_STREAM_FUNCTION_H_
