#include "engine/vexlor.h"

#include "crypto/secure_zero.h"

namespace vexlor {

Vexlor::Vexlor() {
  init();
  randomGen = std::make_unique<VRG>();
}

Vexlor::~Vexlor() {
  init();
  randomGen.reset();
}

void Vexlor::init() {
  cipherObj.reset();
  infile = InputName();
  originalExt.clear();
  outfileName.reset();
  infileHandle.reset();
  outfileHandle.reset();
  memOut.reset();
  wipeState();
}

void Vexlor::wipeState() {
  secureZero(keyBuf, sizeof keyBuf);
  secureZero(keyConfirmBuf, sizeof keyConfirmBuf);
  secureZero(secretBuf, sizeof secretBuf);
  secureZero(inBuf, sizeof inBuf);
  secureZero(outBuf, sizeof outBuf);
  secureZero(phase1Key, sizeof phase1Key);
  secureZero(phase1IV, sizeof phase1IV);
  secureZero(phase2Key, sizeof phase2Key);
  secureZero(phase2IV, sizeof phase2IV);
  secureZero(salt, sizeof salt);
  infileSize = 0;
  memIn = nullptr;
  memInPos = 0;
  memInSize = 0;
  memOutSize = 0;
  memOutCapacity = 0;
  encrypt = 0;
  functionGiven = 0;
  guiMode = 0;
  shortNames = 0;
  showDots = 1;
  verbose = 0;
  forceOverwrite = 0;
  quiet = normalOutput;
  askAtEnd = 0;
  algorithm = 0;
  testMode = noTest;
  hashKind = hashNone;
  headerLength = 0;
  headerVersion = 0;
  headerAlgorithm = 0;
  headerKeyIterations = 0;
  key = nullptr;
  outLen = 0;
  keyIterations = 0;
  saltLen = kSaltLength;
}

}  // namespace vexlor
