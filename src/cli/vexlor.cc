#include "cli/vexlor.h"

#include "platform/secure_memory.h"
#include "recovery/recovery.h"

namespace vexlor {

// The engine holds the pass phrase copies and the keys, its record buffers
// carry the VRND key material, and the generator's pool the state that key
// material was drawn from, so all of it is kept out of swap; the secrets
// first, in case the limit allows no more than a page or two.
Vexlor::Vexlor() : randomGen(std::make_unique<VRG>()) {
  lockMemory(&secrets, sizeof secrets);
  lockMemory(randomGen.get(), sizeof(VRG));
  lockMemory(this, sizeof *this);
  init();
  records.settings = &settings;
}

Vexlor::~Vexlor() {
  init();
  unlockMemory(this, sizeof *this);
}

void Vexlor::init() {
  recovery.reset();  // reads from the source
  cipherObj.reset();
  // The Env and the reporter are the caller's for every run of this object,
  // not settings of one run.
  Env* const env = settings.env;
  Reporter* const reporter = settings.reporter;
  settings = Settings{};
  settings.env = env;
  settings.reporter = reporter;
  names = Names{};
  header = ContainerHeader{};
  records.reset();
  secrets.wipe();
  keyArgument.reset();
}

}  // namespace vexlor
