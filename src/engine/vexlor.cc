/*
 * Construction, destruction and reuse share one reset, init(), which leaves the random generator
 * in place.
 */
#include "engine/vexlor.h"

namespace vexlor {

Vexlor::Vexlor() : randomGen(std::make_unique<VRG>()) { init(); }

Vexlor::~Vexlor() { init(); }

void Vexlor::init() {
  cipherObj.reset();
  settings = Settings{};
  names = Names{};
  header = ContainerHeader{};
  records.reset();
  secrets.wipe();
}

}  // namespace vexlor
