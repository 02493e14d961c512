/*
 * Holds the command line's vocabulary as two constant tables, one of options and one of setting
 * keywords, which serve the help summary too. findProgramOption() matches one argument against the
 * option table and returns its row. A function or modifier row carries a small function that
 * changes Settings; the other rows carry null, and their effect depends on their kind. For kind
 * many, applyManyOption() sets the matching flag in BatchOptions.
 */
#include "app/options.h"

#include <cstring>

namespace vexlor {
namespace {

// The last function given is the one; a test or a digest keeps the parts
// an earlier one chose, which the functions after it leave alone.
void chooseFunction(Settings& s, bool plainInput, Check check, Digest digest, bool recovers = false) {
  // With -T and then -d, the second call passes Check::none, so the inner check from -T stays. The
  // direction and the recovery flag are overwritten each time, so -dr followed by -d no longer
  // recovers. The digest is remembered in s.digestOption and copied from there into the parts.
  FunctionParts parts = partsOf(s.function);
  parts.plainInput = plainInput;
  parts.recovers = recovers;
  if (check != Check::none) parts.check = check;
  if (digest != Digest::none) s.digestOption = digest;
  parts.digest = s.digestOption;
  s.function = functionOf(parts);
}

using enum OptionKind;

// Row order is the order of lines within each group of the summary. Lambdas without captures
// convert to plain function pointers, so the table can be constexpr. Code that uses a row must
// check for null before calling its function.
constexpr ProgramOption kProgramOptions[] = {
    {"-e", nullptr, "", function, "encrypt infile into a container (infile.vlk)",
     [](Settings& s) { chooseFunction(s, true, Check::none, Digest::none); }},
    {"-d", nullptr, "", function, "decrypt the container infile",
     [](Settings& s) { chooseFunction(s, false, Check::none, Digest::none); }},
    {"-dr", nullptr, "", function, "decrypt a damaged container, zeros for each lost block",
     [](Settings& s) { chooseFunction(s, false, Check::none, Digest::none, true); }},
    {"-t", nullptr, "", function, "test a container's outer digests, no pass phrase",
     [](Settings& s) { chooseFunction(s, false, Check::outer, Digest::none); }},
    {"-T", nullptr, "", function, "test a container fully, with the pass phrase",
     [](Settings& s) { chooseFunction(s, false, Check::inner, Digest::none); }},
    {"-c", nullptr, "", function, "print the MD5 digest of infile",
     [](Settings& s) { chooseFunction(s, true, Check::outer, Digest::md5); }},
    {"-cs", nullptr, "", function, "print the SHA-1 digest of infile",
     [](Settings& s) { chooseFunction(s, true, Check::outer, Digest::sha1); }},
    {"-C", nullptr, "", function, "print the MD5 and the SHA-1 digest in one line",
     [](Settings& s) { chooseFunction(s, true, Check::outer, Digest::both); }},
    {"-f", nullptr, "", modifier, "replace an existing output file without asking",
     [](Settings& s) { s.forceOverwrite = 1; }},
    {"-q", nullptr, "", modifier, "quiet: no progress line, summary or closing line",
     [](Settings& s) { s.quiet = quietOutput; }},
    {"-q2", nullptr, "", modifier, "half-quiet: no closing line",
     [](Settings& s) { s.quiet = halfQuietOutput; }},
    {"-a", nullptr, "", modifier, "end a successful run with one more empty line",
     [](Settings& s) { s.askAtEnd = 1; }},
    {"-vc4", nullptr, "", modifier, "the RC4 cipher, the only one and the default",
     [](Settings& s) { s.algorithm = algorithmVc4; }},
    {"-m", nullptr, "", many, "many inputs: every name after the options is an input", nullptr},
    {"-r", nullptr, "", many, "with -m: walk folders, but no links to folders", nullptr},
    {"-o", nullptr, "dir", outputFolder, "with -m: every output under dir, at the input's path", nullptr},
    {"--fail-fast", nullptr, "", many, "with -m: the first failure stops the run", nullptr},
    {"--json", nullptr, "", many, "with -m: one JSON object per file on standard output", nullptr},
    {"-k", nullptr, "phrase", phrase, "the pass phrase; the next argument is infile", nullptr},
    {"-kf", nullptr, "file", phraseFile, "the pass phrase from file's first line (- for stdin)",
     nullptr},
    {"-remove", "-rm", "file...", removal, "overwrite each file once, then delete it", nullptr},
    {"-selftest", nullptr, "[initial_size [delay_ms]]", selfTest,
     "file round trips from initial_size up", nullptr},
    {"-memtest", nullptr, "", memoryTest, "1000 round trips of random blocks in memory", nullptr},
    {"--help", "-h", "", help, "print this summary", nullptr},
    {"--version", nullptr, "", version, "print the version", nullptr},
};

// A keyword that takes a value includes the colon; the second field is only the placeholder shown
// after it.
constexpr SettingKeyword kSettingKeywords[] = {
    {"verbose", "", "diagnostic lines (never keys or the pass phrase)"},
    {"nodots", "", "no checksum dots after the typed pass phrase"},
    {"shortnames", "", "encryption replaces the extension by .vlk and stores it"},
    {"keyiter:", "N", "N key iterations for new containers (100 or more)"},
    {"threads:", "N", "at most N threads (1 to 64); default: the CPUs"},
};

// Rows without an alias pass null as the word, which strcmp must not receive; arg itself must not
// be null. The whole word is compared with its case, so -q2 is not taken for -q, nor -T for -t.
bool is(const char* arg, const char* word) { return word != nullptr && std::strcmp(arg, word) == 0; }

}  // namespace

const char* const pszUsageLine =
    "usage: vexlor [function] [options] [-k phrase | -kf file] infile [outfile]";
// Has no "usage: " in front, since the summary prints it indented below pszUsageLine.
const char* const pszManyUsageLine = "vexlor [function] -m [options] [-k phrase | -kf file] name...";

std::span<const ProgramOption> programOptions() { return kProgramOptions; }

std::span<const SettingKeyword> settingKeywords() { return kSettingKeywords; }

// Null means that no row matches, which holds for a file name as well as for a mistyped option. A
// returned pointer refers to the static table, so it stays valid and is not to be freed.
const ProgramOption* findProgramOption(const char* arg) {
  for (const ProgramOption& option : kProgramOptions) {
    if (is(arg, option.spelling) || is(arg, option.alias)) return &option;
  }
  return nullptr;
}

// Flags are only set, so order and repetition do not matter. A new row of kind many needs its own
// line here to have an effect; -o has a separate kind because it takes an argument.
void applyManyOption(const ProgramOption& option, BatchOptions& batch) {
  if (is(option.spelling, "-m")) batch.many = true;
  if (is(option.spelling, "-r")) batch.recurse = true;
  if (is(option.spelling, "--fail-fast")) batch.failFast = true;
  if (is(option.spelling, "--json")) batch.json = true;
}

}  // namespace vexlor
