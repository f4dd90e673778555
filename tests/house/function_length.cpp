// The function-length ceiling of the program's sources: every function body under src/ (unit
// tests, *_test.cpp, aside) is at most kCeiling lines, from the line of its opening brace to the
// line of its closing brace. Prints each one over it with its file, line, name and length, and
// exits 1 when there is one.
//
//   function_length <source dir> [--all]    (--all: every function with its length)
//
// The sources are read by a brace matcher that is exact for this code's style (clang-format's):
// comments, string and character literals (raw strings too) and preprocessor lines are blanked
// first; then a `{` at namespace or class level opens a function when what stands before it is a
// declarator (a parameter list, then only qualifiers, a trailing return type or a constructor's
// initializers). A lambda is part of the function it stands in. A body that is one return
// statement and nothing else (a table of rows written out as one value) has no steps to split
// and is not held to the ceiling.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kCeiling = 60;

namespace fs = std::filesystem;

struct Function {
  std::string name;
  int line = 0;           // of the opening brace
  int length = 0;         // lines, both braces' lines included
  bool oneValue = false;  // the body is `return <value>;` alone
};

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A character literal's quote, or a digit separator (1'000)?
bool isDigitSeparator(const std::string& s, std::size_t i) {
  std::size_t j = i;
  while (j > 0 && isWordChar(s[j - 1])) --j;
  return j < i && std::isdigit(static_cast<unsigned char>(s[j]));
}

// Where the quoted literal that opens at `i` (a `"` or `'`) ends, one past its closing quote.
std::size_t quotedEnd(const std::string& s, std::size_t i) {
  const char quote = s[i];
  std::size_t j = i + 1;
  while (j < s.size() && s[j] != quote && s[j] != '\n') j += s[j] == '\\' ? 2 : 1;
  return std::min(j + 1, s.size());
}

// Where the raw string whose `"` is at `i` ends: R"delim( ... )delim".
std::size_t rawEnd(const std::string& s, std::size_t i) {
  const std::size_t open = s.find('(', i);
  if (open == std::string::npos) return s.size();
  const std::string close = ")" + s.substr(i + 1, open - i - 1) + "\"";
  const std::size_t end = s.find(close, open);
  return end == std::string::npos ? s.size() : end + close.size();
}

void blank(std::string& s, std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to && k < s.size(); ++k)
    if (s[k] != '\n') s[k] = ' ';
}

// Where the preprocessor line starting at `i` ends (its continuation lines included).
std::size_t directiveEnd(const std::string& s, std::size_t i) {
  std::size_t j = i;
  while (j < s.size() && s[j] != '\n') j += (s[j] == '\\' && j + 1 < s.size()) ? 2 : 1;
  return j;
}

// The source with comments, literals and preprocessor lines turned into blanks, lines kept.
std::string codeOnly(std::string s) {
  bool lineStart = true;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    std::size_t end = i;
    if (lineStart && c == '#') {
      end = directiveEnd(s, i);
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      end = s.find('\n', i);
      if (end == std::string::npos) end = s.size();
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      end = s.find("*/", i + 2);
      end = end == std::string::npos ? s.size() : end + 2;
    } else if (c == '"' && i > 0 && s[i - 1] == 'R') {
      end = rawEnd(s, i);
    } else if (c == '"' || (c == '\'' && !isDigitSeparator(s, i))) {
      end = quotedEnd(s, i);
    }
    if (end > i) {
      blank(s, i, end);
      i = end;
      continue;
    }
    if (c == '\n')
      lineStart = true;
    else if (!std::isspace(static_cast<unsigned char>(c)))
      lineStart = false;
    ++i;
  }
  return s;
}

std::string trimmed(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool hasWord(const std::string& s, std::string_view word) {
  for (std::size_t at = s.find(word); at != std::string::npos; at = s.find(word, at + 1)) {
    const bool before = at == 0 || !isWordChar(s[at - 1]);
    const bool after = at + word.size() >= s.size() || !isWordChar(s[at + word.size()]);
    if (before && after) return true;
  }
  return false;
}

// `head` without its leading template headers (template <...>) and access labels (public:).
std::string declarationOf(std::string head) {
  for (bool changed = true; changed;) {
    changed = false;
    for (std::string_view label : {"public:", "private:", "protected:"}) {
      if (head.rfind(label, 0) == 0) {
        head = trimmed(head.substr(label.size()));
        changed = true;
      }
    }
    if (head.rfind("template", 0) == 0 && head.find('<') != std::string::npos) {
      int depth = 0;
      std::size_t k = head.find('<');
      for (; k < head.size(); ++k) {
        if (head[k] == '<') ++depth;
        if (head[k] == '>' && --depth == 0) break;
      }
      head = trimmed(head.substr(std::min(k + 1, head.size())));
      changed = true;
    }
  }
  return head;
}

// What follows a parameter list before a body: const, noexcept, override, a trailing return type,
// a reference qualifier.
bool onlyQualifiers(const std::string& tail) {
  if (tail.rfind("->", 0) == 0) return true;
  std::istringstream words(tail);
  for (std::string w; words >> w;) {
    if (w.rfind("->", 0) == 0) return true;
    if (w != "const" && w != "noexcept" && w != "override" && w != "final" && w != "mutable" &&
        w != "&" && w != "&&")
      return false;
  }
  return true;
}

// Whether `d`, the declaration before a `{` at namespace or class level, declares a function.
bool declaresFunction(const std::string& d) {
  if (d.empty() || d.find('(') == std::string::npos) return false;
  if (d.back() == ')') return true;
  const std::size_t close = d.rfind(')');
  const std::string tail = trimmed(d.substr(close + 1));
  if (onlyQualifiers(tail)) return true;
  // A constructor's initializers, the last one braced: X::X(int a) : a_{a} {
  return d.back() == '}' && d.find(") :") != std::string::npos;
}

// The function's name: the word before its parameter list (with a macro's arguments, for TEST).
std::string nameOf(const std::string& d) {
  const std::size_t open = d.find('(');
  if (d.compare(open, 2, "(*") == 0) {  // one that returns a function pointer: void (*f(int))(int)
    std::size_t end = open + 2;
    while (end < d.size() && (isWordChar(d[end]) || d[end] == ':')) ++end;
    return d.substr(open + 2, end - open - 2);
  }
  std::string before = trimmed(d.substr(0, open));
  if (!before.empty() && before.back() == ']') {  // a lambda: the variable it initializes
    before = trimmed(before.substr(0, before.rfind('=')));
  }
  std::size_t start = before.size();
  while (start > 0 && before[start - 1] != ' ' && before[start - 1] != '*' &&
         before[start - 1] != '&')
    --start;
  std::string name = before.substr(start);
  const bool macro = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isupper(static_cast<unsigned char>(c)) || c == '_';
  });
  if (macro) name += d.substr(open, d.find(')', open) - open + 1);
  return name;
}

// Every function body of one source file.
bool isOneValue(const std::string& body) {
  const std::string statement = trimmed(body);
  return statement.rfind("return", 0) == 0 && statement.find(';') == statement.size() - 1;
}

std::vector<Function> functionsIn(const std::string& source) {
  enum class Kind { kScope, kFunction, kBlock, kHeadBlock };
  struct Frame {
    Kind kind;
    int line;
    std::string name;
    std::size_t open = 0;  // where its brace stands in the code
  };
  const std::string code = codeOnly(source);
  std::vector<Function> found;
  std::vector<Frame> frames;
  std::string head;
  int parens = 0;
  int line = 1;
  for (std::size_t at = 0; at < code.size(); ++at) {
    const char c = code[at];
    if (c == '\n') ++line;
    const bool atScopeLevel = frames.empty() || frames.back().kind == Kind::kScope;
    if (!atScopeLevel) {
      if (c == '{') frames.push_back({Kind::kBlock, line, {}});
      if (c != '}') continue;
      const Frame done = frames.back();
      frames.pop_back();
      if (done.kind == Kind::kFunction) {
        found.push_back({done.name, done.line, line - done.line + 1,
                         isOneValue(code.substr(done.open + 1, at - done.open - 1))});
      }
      if (done.kind == Kind::kHeadBlock) head += "{}";
      continue;
    }
    if (c == '(') ++parens;
    if (c == ')') --parens;
    if (c == ';' && parens == 0) {
      head.clear();
      continue;
    }
    if (c == '}') {
      if (!frames.empty()) frames.pop_back();
      head.clear();
      parens = 0;
      continue;
    }
    if (c != '{') {
      head += c;
      continue;
    }
    const std::string d = declarationOf(trimmed(head));
    if (parens > 0) {
      frames.push_back({Kind::kHeadBlock, line, {}});
    } else if (hasWord(d, "namespace") || d == "extern" ||
               (!hasWord(d, "enum") && d.find_first_of("(=") == std::string::npos &&
                (hasWord(d, "class") || hasWord(d, "struct") || hasWord(d, "union")))) {
      frames.push_back({Kind::kScope, line, {}});
      head.clear();
    } else if (declaresFunction(d)) {
      frames.push_back({Kind::kFunction, line, nameOf(d), at});
      head.clear();
    } else {
      frames.push_back({Kind::kHeadBlock, line, {}});
    }
  }
  return found;
}

bool isProductSource(const fs::path& p) {
  const std::string name = p.filename().string();
  const std::string ext = p.extension().string();
  if (ext != ".cpp" && ext != ".h") return false;
  return name.size() < 9 || name.substr(name.size() - 9) != "_test.cpp";
}

}  // namespace

int main(int argc, char** argv) {
  const bool all = argc == 3 && std::string_view(argv[2]) == "--all";
  if (argc != 2 && !all) {
    std::fprintf(stderr, "usage: function_length <source dir> [--all]\n");
    return 2;
  }
  const fs::path root(argv[1]);
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root / "src"))
    if (entry.is_regular_file() && isProductSource(entry.path())) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  int checked = 0;
  int over = 0;
  Function longest;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    for (const Function& f : functionsIn(source)) {
      ++checked;
      if (f.length > longest.length) longest = f;
      if (all)
        std::printf("%s:%d: %s %d\n", fs::relative(file, root).string().c_str(), f.line,
                    f.name.c_str(), f.length);
      if (f.length <= kCeiling || f.oneValue) continue;
      ++over;
      std::printf("FAIL: %s:%d: %s is %d lines long (the ceiling is %d)\n",
                  fs::relative(file, root).string().c_str(), f.line, f.name.c_str(), f.length,
                  kCeiling);
    }
  }
  std::printf("%d functions in %zu files; the longest, %s, is %d lines\n", checked, files.size(),
              longest.name.c_str(), longest.length);
  if (!all && checked < 100) {
    std::printf("FAIL: only %d functions found: the scanner has lost its way\n", checked);
    return 1;
  }
  return over == 0 ? 0 : 1;
}
