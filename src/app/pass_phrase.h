// Typing the pass phrase: hidden entry, dots checksum, strength label and the
// confirmation.  Every key press also stirs the random generator.
#ifndef VEXLOR_APP_PASS_PHRASE_H_
#define VEXLOR_APP_PASS_PHRASE_H_

#include "crypto/vrg.h"
#include "platform/env.h"

namespace vexlor {

// Room for a typed entry: 89 characters and the terminator.
inline constexpr int kEntryCapacity = 90;

// Accepted besides ASCII letters and digits.
extern const char* const pszValidChars;

// 1 when `code` is an ASCII letter, digit or one of pszValidChars, else 0.
int validCharacter(long code);

// The dots checksum of a phrase: 1 to 9.
int checksumDots(const char* phrase);

// Reads one hidden line of at most capacity - 1 characters into `buffer`,
// echoing '*' (or '#' where it differs from `reference`, if given).  With
// `showChecksum` the line ends with the checksum dots (if `showDots`) and the
// strength label.  The keys, the clock and the dialogue's output come from
// `env`.  Returns 0.
int readHiddenLine(char* buffer, int capacity, const char* reference, bool showChecksum,
                   bool showDots, VRG& rg, Env& env);

// The dialogue: the phrase into `phrase`, and for encryption its
// confirmation into `confirmation` until both match (both buffers of at
// least kEntryCapacity).  False when the user gave up with an empty entry.
bool enterPassPhrase(char* phrase, char* confirmation, bool encrypting, bool showDots, VRG& rg,
                     Env& env);

}  // namespace vexlor

#endif  // VEXLOR_APP_PASS_PHRASE_H_
