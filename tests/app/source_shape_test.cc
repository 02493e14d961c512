// The shape of the source tree: no function body runs past 60 lines, so that
// every function can be read at one glance.  The unrolled rounds of the
// digests and the cipher stay within it too, as macros of one step each.
// And below the front end nothing prints: the engine, the library, the wipe
// and the self tests tell a Reporter, and the front end prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace vexlor {
namespace {

namespace fs = std::filesystem;

constexpr int kLongestBody = 60;

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text with comments, strings and character literals blanked, line
// breaks kept, so that braces and parentheses in them do not count.
std::string code(const std::string& text) {
  std::string out = text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out.compare(i, 2, "//") == 0) {
      while (i < out.size() && out[i] != '\n') out[i++] = ' ';
    } else if (out.compare(i, 2, "/*") == 0) {
      for (; i < out.size() && out.compare(i, 2, "*/") != 0; ++i) {
        if (out[i] != '\n') out[i] = ' ';
      }
      if (i + 1 < out.size()) out[i] = out[i + 1] = ' ';
    } else if (out[i] == '"' || out[i] == '\'') {
      const char quote = out[i];
      for (++i; i < out.size() && out[i] != quote && out[i] != '\n'; ++i) {
        if (out[i] == '\\') out[i++] = ' ';
        out[i] = ' ';
      }
    }
  }
  return out;
}

struct Body {
  int firstLine;
  int lines;
};

// Whether the text before a '{' ends as a function's head: a parameter
// list, perhaps with qualifiers or a trailing return type, that is no
// condition or loop.
bool startsFunction(const std::string& before) {
  static const std::regex head(R"(\)\s*(const|override|final|noexcept|mutable|\s)*(->\s*[\w:<>&*\s]+)?$)");
  static const std::regex control(R"(\b(if|for|while|switch|catch)\s*\(.*$)");
  const std::size_t lineStart = before.find_last_of('\n');
  const std::string lastLine = before.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
  return std::regex_search(before, head) && !std::regex_search(lastLine, control);
}

// The bodies of the outermost functions (lambdas and blocks inside a body
// count as part of it).
std::vector<Body> functionBodies(const std::string& text) {
  std::vector<Body> bodies;
  struct Open { int line; bool function; };
  std::vector<Open> open;
  int line = 1;
  int insideFunction = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') ++line;
    if (c == '{') {
      const std::size_t from = i > 240 ? i - 240 : 0;
      const bool function = insideFunction == 0 && startsFunction(text.substr(from, i - from));
      open.push_back({line, function});
      if (function) ++insideFunction;
    } else if (c == '}' && !open.empty()) {
      const Open o = open.back();
      open.pop_back();
      if (o.function) {
        --insideFunction;
        bodies.push_back({o.line, line - o.line - 1});
      }
    }
  }
  return bodies;
}

TEST(SourceShape, TheCheckFindsALongBodyAndPassesAShortOne) {
  std::string longOne = "int f(int a) {\n";
  for (int i = 0; i <= kLongestBody; ++i) longOne += "  a += 1;  // {\n";
  longOne += "  return a;\n}\n";
  const auto found = functionBodies(code(longOne));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_GT(found[0].lines, kLongestBody);
  const auto shortOne = functionBodies(code("void g() const {\n  if (x) {\n    y();\n  }\n}\n"));
  ASSERT_EQ(shortOne.size(), 1u);
  EXPECT_EQ(shortOne[0].lines, 3);
}

TEST(SourceShape, NoFunctionRunsPastSixtyLines) {
  const fs::path root = VEXLOR_SOURCE_DIR "/src";
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cc")) continue;
    const std::string relative = fs::relative(entry.path(), root).string();
    for (const Body& body : functionBodies(code(read(entry.path())))) {
      EXPECT_LE(body.lines, kLongestBody) << "src/" << relative << ":" << body.firstLine;
    }
  }
}

// A call that writes to a standard stream or a stdio stream, as code (the
// text through code(): comments and strings blanked).
bool printsAt(const std::string& codeLine) {
  static const std::regex call(
      R"(\b(printf|vprintf|fprintf|vfprintf|dprintf|vdprintf|puts|fputs|putchar|putc|fputc|putwchar|fputwc|fputws)"
      R"(|fwrite|perror|psignal|psiginfo)\s*\()"
      R"(|\bstd::(cout|cerr|clog|wcout|wcerr|wclog)\b)"
      R"(|\b(write|writev)\s*\(\s*(1|2|STDOUT_FILENO|STDERR_FILENO)\s*,)");
  return std::regex_search(codeLine, call);
}

// The lines of `text` that print, numbered from 1.
std::vector<int> printingLines(const std::string& text) {
  std::vector<int> found;
  std::istringstream lines(code(text));
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (printsAt(line)) found.push_back(number);
  }
  return found;
}

// The front end prints; the terminal service writes to the terminal it was
// given.
bool mayPrint(const std::string& relative) {
  return relative.starts_with("app/") || relative.starts_with("platform/console.");
}

TEST(SourceShape, TheCheckFindsEveryWayOfPrintingAndOnlyThose) {
  const char* const printing[] = {
      "std::printf(\"%d\\n\", n);", "printf (\"x\");", "std::fprintf(stderr, \"x\");", "puts(\"x\");",
      "std::putchar('\\n');", "fputs(s, stdout);", "std::fputc(c, f);", "std::fwrite(p, 1, n, stdout);",
      "perror(\"open\");", "std::cout << x;", "std::cerr << x;", "::write(STDOUT_FILENO, p, n);",
      "write(2, p, n);", "vfprintf(stderr, fmt, args);",
  };
  for (const char* line : printing) EXPECT_EQ(printingLines(line).size(), 1u) << line;
  const char* const quiet[] = {
      "std::snprintf(text, sizeof text, \"%d\", n);", "std::vsnprintf(text, n, fmt, args);",
      "// printf(\"x\") in a comment", "const char* s = \"puts(x)\";",
      "void say(const char* fmt, ...) __attribute__((format(printf, 2, 3)));", "std::fflush(stdout);",
      "::write(fd, p, n);", "reporter->message(text);", "outputs(x);", "std::coutput = 1;",
  };
  for (const char* line : quiet) EXPECT_TRUE(printingLines(line).empty()) << line;
}

TEST(SourceShape, NothingBelowTheFrontEndPrints) {
  const fs::path root = VEXLOR_SOURCE_DIR "/src";
  int frontEndCalls = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cc")) continue;
    const std::string relative = fs::relative(entry.path(), root).string();
    const std::vector<int> found = printingLines(read(entry.path()));
    if (mayPrint(relative)) {
      frontEndCalls += static_cast<int>(found.size());
      continue;
    }
    for (int line : found) ADD_FAILURE() << "src/" << relative << ":" << line << " prints";
  }
  // The front end's own calls are seen, so the files were read.
  EXPECT_GT(frontEndCalls, 10);
}

}  // namespace
}  // namespace vexlor
