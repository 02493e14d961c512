// Characters a typed pass phrase may hold.
#ifndef VEXLOR_KEYS_PASS_PHRASE_H_
#define VEXLOR_KEYS_PASS_PHRASE_H_

namespace vexlor {

// Accepted besides ASCII letters and digits.
extern const char* const pszValidChars;

// 1 when `code` is an ASCII letter, digit or one of pszValidChars, else 0.
int validCharacter(long code);

// The dots checksum of a phrase: 1 to 9.
int checksumDots(const char* phrase);

}  // namespace vexlor

#endif  // VEXLOR_KEYS_PASS_PHRASE_H_
