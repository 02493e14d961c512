#include "app/dialogue.h"

#include <cstdio>

#include "app/pass_phrase.h"
#include "cli/vexlor.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/printable.h"

namespace vexlor {

int queryOverwrite(Vexlor& v, const char* name) {
  if (!v.targetExists(name) || v.settings.forceOverwrite) return 1;

  // Without a terminal there is no one to answer; a byte of a piped input
  // is no answer.
  Env& env = *runEnv(v.settings);
  if (!env.keyboardIsATerminal()) {
    std::printf("error: %s exists; -f replaces it\n", printableName(name).c_str());
    return 0;
  }
  // Taken before the prompt shows, so that a key typed at once is not echoed.
  prepareKeyboard(env);
  std::FILE* out = dialogueOutput(env);
  std::fprintf(out, "replace %s? [y]es, [n]o:", printableName(name).c_str());
  std::fflush(out);
  const int answer = waitForKeyPress(env);
  std::fprintf(out, "%c\n", answer);
  std::fflush(out);
  // The Enter that often follows the one-key answer must not end the pass
  // phrase entry that comes next.
  discardTypedAhead(env);
  v.names.replaceAgreed = answer == 'y';
  return answer == 'y' ? 1 : 0;
}

int enterKey(Vexlor& v) {
  Secrets& s = v.secrets;
  if (!enterPassPhrase(s.keyBuf, s.keyConfirmBuf, readsPlainText(v.settings.function), v.settings.showDots != 0,
                       *v.rg(), *runEnv(v.settings))) {
    return 0;
  }
  s.key = s.keyBuf;
  return 1;
}

}  // namespace vexlor
