// The header of a run started with the input name alone.
#include <cstdio>

#include "app/dialogue.h"
#include "cli/vexlor.h"
#include "platform/printable.h"
#include "vexlor/version.h"

namespace vexlor {
namespace {

// puts() adds a newline to the one at the end here, which leaves an empty line under the banner.
const char* const pszGuiBanner = "\n   Open Vexlor V " VEXLOR_VERSION_STRING " - 128 bit file security\n";

// The last line of each picture has no newline, since puts() supplies it.
const char* const pszEncryptPicture =
    "       A                      3F A0 17 C2\n"
    "      A A             =       9B 04 E6 5D\n"
    "     A   A            ===     71 C8 2A F0\n"
    "    A     A   ===========     0E 93 B5 4C\n"
    "   AAAAAAAAA  ============    D6 38 7F A1\n"
    "   A       A  ===========     25 EA 0B 69\n"
    "   A       A          ===     C4 5E 91 17\n"
    "   A       A          =       8A F3 26 DB\n"
    "\n"
    "                               ENCRYPTION";

const char* const pszDecryptPicture =
    "   3F A0 17 C2                      A\n"
    "   9B 04 E6 5D          =          A A\n"
    "   71 C8 2A F0          ===       A   A\n"
    "   0E 93 B5 4C  ===========      A     A\n"
    "   D6 38 7F A1  ============    AAAAAAAAA\n"
    "   25 EA 0B 69  ===========     A       A\n"
    "   C4 5E 91 17          ===     A       A\n"
    "   8A F3 26 DB          =       A       A\n"
    "\n"
    "                               DECRYPTION";

}  // namespace

void dumpGUIHeader(const Vexlor& v) {
  std::puts(pszGuiBanner);
  // A function that does not read plain text gets the decryption picture, so settings.function
  // must be final before this call.
  std::puts(readsPlainText(v.settings.function) ? pszEncryptPicture : pszDecryptPicture);
  // The target name may be unset, so it is tested before it is dereferenced. The strings from
  // printableName() live until the printf statement ends, which keeps their c_str() pointers
  // valid.
  std::printf("       source:  %s\n       target:  %s\n\n", printableName(v.names.infile.fullname).c_str(),
              printableName(v.names.outfileName ? *v.names.outfileName : "").c_str());
}

}  // namespace vexlor
