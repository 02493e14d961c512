#include "stream/function.h"

#include <iterator>

namespace vexlor {
namespace {

struct FunctionEntry {
  Function function;
  FunctionParts parts;
};

// Every function the options and the input scan can produce, once.  A test
// keeps a digest chosen before it only as far as the progress line shows.
constexpr FunctionEntry kFunctions[] = {
    {Function::chosenByScan, {false, Check::none, Digest::none, false}},
    {Function::encrypt, {true, Check::none, Digest::none, false}},
    {Function::decrypt, {false, Check::none, Digest::none, false}},
    {Function::recover, {false, Check::none, Digest::none, true}},
    {Function::testOuter, {false, Check::outer, Digest::none, false}},
    {Function::testInner, {false, Check::inner, Digest::none, false}},
    {Function::digestMd5, {true, Check::outer, Digest::md5, false}},
    {Function::digestSha1, {true, Check::outer, Digest::sha1, false}},
    {Function::digestBoth, {true, Check::outer, Digest::both, false}},
    {Function::digestMd5Listing, {true, Check::outer, Digest::none, false}},
    {Function::plainInnerTest, {true, Check::inner, Digest::none, false}},
    {Function::plainInnerTestQuiet, {true, Check::inner, Digest::md5, false}},
    {Function::testOuterQuiet, {false, Check::outer, Digest::md5, false}},
    {Function::testInnerQuiet, {false, Check::inner, Digest::md5, false}},
    {Function::recoverOuterTest, {false, Check::outer, Digest::none, true}},
    {Function::recoverOuterTestQuiet, {false, Check::outer, Digest::md5, true}},
    {Function::recoverInnerTest, {false, Check::inner, Digest::none, true}},
    {Function::recoverInnerTestQuiet, {false, Check::inner, Digest::md5, true}},
};

bool sameParts(const FunctionParts& a, const FunctionParts& b) {
  return a.plainInput == b.plainInput && a.check == b.check && a.digest == b.digest && a.recovers == b.recovers;
}

}  // namespace

FunctionParts partsOf(Function function) {
  for (const FunctionEntry& entry : kFunctions) {
    if (entry.function == function) return entry.parts;
  }
  return kFunctions[0].parts;
}

Function functionOf(const FunctionParts& parts) {
  FunctionParts wanted = parts;
  // Only a digest run reports which digests it fed; anywhere else a chosen
  // digest just hides the progress line, like any other.
  const bool digestRun = wanted.plainInput && wanted.check == Check::outer;
  if (!digestRun && wanted.digest != Digest::none) wanted.digest = Digest::md5;
  // chosenByScan has a decryption's parts but is never chosen by them.
  for (const FunctionEntry& entry : kFunctions) {
    if (entry.function != Function::chosenByScan && sameParts(entry.parts, wanted)) return entry.function;
  }
  return Function::chosenByScan;
}

}  // namespace vexlor
