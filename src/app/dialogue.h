// The program's questions: whether to replace a target, and the pass phrase
// typed at the terminal.  The engine only says what is there; asking and
// taking the answer are the program's.
#ifndef VEXLOR_APP_DIALOGUE_H_
#define VEXLOR_APP_DIALOGUE_H_

namespace vexlor {

class Vexlor;

// 1 when the target `name` may be written: it does not exist, -f was given,
// or the user answered y; 0 when the user declined or nobody can answer
// (after "error: <name> exists; -f replaces it").
int queryOverwrite(Vexlor& v, const char* name);
// 1 when a phrase was entered (v.secrets.key then designates keyBuf), 0 on
// give-up.
int enterKey(Vexlor& v);
// The banner, the direction picture and the source and target lines.
void dumpGUIHeader(const Vexlor& v);

}  // namespace vexlor

#endif  // VEXLOR_APP_DIALOGUE_H_
