#include "base/json_read.h"

#include <array>
#include <limits>
#include <memory_resource>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/json_grammar.h"
#include "base/utf8.h"

namespace ruvo::json {
namespace {

using Json = nlohmann::json;

// ---------------------------------------------------------------------------------------------
// Preparing the text for the tokenizer. Three rewrites, none of which changes what a well-formed
// text means for our records:
//  - each byte that is not valid UTF-8 becomes U+FFFD;
//  - a lone surrogate escape inside a string becomes \ufffd (a proper pair stays);
//  - a number that is no 64-bit integer literal (a fraction, an exponent, more than 19 digits)
//    becomes 0.5. Any such number is a wrong type for every field we have, and the rewrite keeps
//    the tokenizer from refusing literals like 1e999 whose value overflows a double.

using ascii::isDigit;

// A text with parts replaced, copied only once something is replaced: most texts need no
// rewriting, and then the original is used as it is.
class Rewrite {
 public:
  explicit Rewrite(std::string_view text) : text_(text) {}
  void replace(std::size_t at, std::size_t length, std::string_view with) {
    out_.append(text_.substr(kept_, at - kept_));
    out_.append(with);
    kept_ = at + length;
    changed_ = true;
    edits_.push_back(Edit{at, length, with.size()});
  }
  /// Where the byte at `at` of the result came from in the original text (a byte inside a
  /// replacement: where the replaced part starts).
  std::size_t originalOffset(std::size_t at) const {
    std::ptrdiff_t shift = 0;  // how much longer the result is, up to the edit at hand
    for (const Edit& edit : edits_) {
      const std::size_t start = edit.at + shift;
      if (at < start) break;
      if (at < start + edit.resultLength) return edit.at;
      shift +=
          static_cast<std::ptrdiff_t>(edit.resultLength) - static_cast<std::ptrdiff_t>(edit.length);
    }
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) - shift);
  }
  /// The rewritten text; valid while this object lives.
  std::string_view result() {
    if (!changed_) return text_;
    out_.append(text_.substr(kept_));
    kept_ = text_.size();
    return out_;
  }

 private:
  struct Edit {
    std::size_t at, length, resultLength;
  };

  std::string_view text_;
  std::string out_;
  std::size_t kept_ = 0;
  bool changed_ = false;
  std::vector<Edit> edits_;
};

// Replaces each byte that is not part of valid UTF-8 by U+FFFD.
void sanitizeInto(Rewrite& rewrite, std::string_view s) {
  utf8::forEachInvalidByte(s, [&](std::size_t at) { rewrite.replace(at, 1, utf8::kReplacement); });
}

// Handles one escape sequence that starts at s[i] (a backslash) inside a string; returns its
// length. A lone surrogate becomes \ufffd; a proper pair stays.
std::size_t escapeLength(std::string_view s, std::size_t i, Rewrite& rewrite) {
  const UnicodeEscape escape = unicodeEscape(s, i);
  if (escape.length == 0) return std::min<std::size_t>(2, s.size() - i);
  if (escape.loneSurrogate) rewrite.replace(i, 6, "\\ufffd");
  return escape.length;
}

// Lone surrogate escapes and numbers that are no 64-bit integer literal, as described above.
void rewriteTokensInto(Rewrite& rewrite, std::string_view s) {
  bool inString = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (inString) {
      if (c == '\\') {
        i += escapeLength(s, i, rewrite);
        continue;
      }
      if (c == '"') inString = false;
      ++i;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '-' || isDigit(c)) {
      const NumberToken number = numberToken(s.substr(i));
      if (number.length > 0) {
        if (!number.plainInteger || number.integerDigits > 19) {
          rewrite.replace(i, number.length, "0.5");
        }
        i += number.length;
        continue;
      }
    }
    ++i;
  }
}

// The text as the tokenizer gets it: invalid UTF-8 replaced first, then the tokens rewritten.
// Each step copies only when it changes something; the views stay valid while both live.
struct Prepared {
  explicit Prepared(std::string_view text) : validUtf8(text) {
    sanitizeInto(validUtf8, text);
    const std::string_view valid = validUtf8.result();
    tokens.emplace(valid);
    rewriteTokensInto(*tokens, valid);
  }
  std::string_view text() { return tokens->result(); }
  /// Where the byte at `at` of text() stands in the text as it was given.
  std::size_t originalOffset(std::size_t at) const {
    return validUtf8.originalOffset(tokens->originalOffset(at));
  }

  Rewrite validUtf8;
  std::optional<Rewrite> tokens;
};

// Texts refused before tokenizing: a byte-order mark, and any NUL byte (the tokenizer would take
// it for the end of the input and ignore what follows; in valid JSON it cannot stand anywhere).
bool refusedOutright(std::string_view text) {
  return text.substr(0, 3) == "\xEF\xBB\xBF" || text.find('\0') != std::string_view::npos;
}

// ---------------------------------------------------------------------------------------------
// Key matching: exact first, then under simple case folding. Our keys are ASCII, so the only
// non-ASCII characters that can fold onto them are U+212A KELVIN SIGN (k) and U+017F LONG S (s).

// The next character of `key` at `i` under simple case folding, moving `i` past it.
char foldedAt(std::string_view key, std::size_t& i) {
  const char c = key[i];
  if (key.substr(i, 3) == "\xE2\x84\xAA") {
    i += 3;
    return 'k';
  }
  if (key.substr(i, 2) == "\xC5\xBF") {
    i += 2;
    return 's';
  }
  ++i;
  return ascii::toLower(c);
}

bool equalFolded(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (foldedAt(a, i) != foldedAt(b, j)) return false;
  }
  return i == a.size() && j == b.size();
}

const Field* findField(const Schema& schema, std::string_view key) {
  for (const Field& f : schema) {
    if (f.key == key) return &f;
  }
  for (const Field& f : schema) {
    if (equalFolded(f.key, key)) return &f;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The SAX handler: a stack of frames instead of recursion, so nesting depth costs no stack.

class Binder {
 public:
  Binder(const Schema& schema, void* record) : rootSchema_(schema), root_(record) {}
  Binder(const Binder&) = delete;
  Binder& operator=(const Binder&) = delete;

  bool fieldsOk() const { return fieldsOk_; }

  bool null() { return scalar(Value::kNull); }
  bool boolean(bool v) {
    bool_ = v;
    return scalar(Value::kBool);
  }
  bool number_integer(Json::number_integer_t v) {
    int_ = v;
    return scalar(Value::kInt);
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    if (v <= static_cast<Json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      int_ = static_cast<std::int64_t>(v);
      return scalar(Value::kInt);
    }
    return scalar(Value::kOther);
  }
  bool number_float(Json::number_float_t, const Json::string_t&) { return scalar(Value::kOther); }
  bool string(Json::string_t& v) {
    string_ = &v;
    return scalar(Value::kString);
  }
  bool binary(Json::binary_t&) { return scalar(Value::kOther); }

  bool start_object(std::size_t) { return container(true); }
  bool start_array(std::size_t) { return container(false); }
  bool end_object() { return end(); }
  bool end_array() { return end(); }

  bool key(Json::string_t& k) {
    Frame& top = frames_.back();
    if (top.kind == Frame::kRecord) top.pending = findField(*top.schema, k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  enum class Value { kNull, kBool, kInt, kString, kOther };

  struct Frame {
    enum Kind { kRecord, kList, kSkip } kind;
    const Schema* schema = nullptr;  // kRecord: its fields; kList: the element's
    void* target = nullptr;          // the record or the list
    const Field* pending = nullptr;  // kRecord: the field the current key selected
    const Field* listField = nullptr;
    std::size_t depth = 0;  // kSkip: open containers being skipped
  };

  void wrongType() { fieldsOk_ = false; }

  void store(const Field& f, void* record, Value v) {
    void* member = f.member(record);
    switch (v) {
      case Value::kNull:
        return;  // null leaves the field as it was
      case Value::kBool:
        if (f.kind == Kind::kBool) return void(*static_cast<bool*>(member) = bool_);
        break;
      case Value::kInt:
        if (f.kind == Kind::kInt64) return void(*static_cast<std::int64_t*>(member) = int_);
        break;
      case Value::kString:
        if (f.kind == Kind::kText) return void(static_cast<std::string*>(member)->swap(*string_));
        break;
      case Value::kOther:
        break;
    }
    wrongType();
  }

  bool scalar(Value v) {
    if (frames_.empty()) {
      // A top-level null changes nothing; any other top-level scalar is refused.
      return v == Value::kNull;
    }
    Frame& top = frames_.back();
    switch (top.kind) {
      case Frame::kSkip:
        return true;
      case Frame::kRecord:
        if (top.pending != nullptr) store(*top.pending, top.target, v);
        top.pending = nullptr;
        return true;
      case Frame::kList:
        // Every array element takes a place in the list; only an object (or null) fits one.
        top.listField->appendElement(top.target);
        if (v != Value::kNull) wrongType();
        return true;
    }
    return true;
  }

  bool container(bool isObject) {
    if (frames_.empty()) {
      if (!isObject) return false;  // a top-level array stores nothing
      frames_.push_back(Frame{Frame::kRecord, &rootSchema_, root_});
      return true;
    }
    Frame& top = frames_.back();
    if (top.kind == Frame::kSkip) {
      ++top.depth;
      return true;
    }
    if (top.kind == Frame::kList) {
      void* element = top.listField->appendElement(top.target);
      if (!isObject) return skipWrongType();
      frames_.push_back(Frame{Frame::kRecord, top.schema, element});
      return true;
    }
    const Field* f = std::exchange(top.pending, nullptr);
    if (f == nullptr) return skip();
    void* member = f->member(top.target);
    if (isObject && f->kind == Kind::kRecord) {
      frames_.push_back(Frame{Frame::kRecord, f->nested, member});
    } else if (!isObject && f->kind == Kind::kList) {
      f->clearList(member);
      frames_.push_back(Frame{Frame::kList, f->nested, member, nullptr, f});
    } else {
      return skipWrongType();
    }
    return true;
  }

  // A container where another type belongs: the field keeps its value, the container is skipped.
  bool skipWrongType() {
    wrongType();
    return skip();
  }

  bool skip() {
    frames_.push_back(Frame{Frame::kSkip});
    frames_.back().depth = 1;
    return true;
  }

  bool end() {
    Frame& top = frames_.back();
    if (top.kind == Frame::kSkip && --top.depth > 0) return true;
    frames_.pop_back();
    return true;
  }

  const Schema& rootSchema_;
  void* root_;
  // The usual nesting fits on the stack; deeper nesting takes memory from the heap as needed.
  std::array<std::byte, 2048> frameSpace_;
  std::pmr::monotonic_buffer_resource frameArena_{frameSpace_.data(), frameSpace_.size()};
  std::pmr::vector<Frame> frames_{&frameArena_};
  bool fieldsOk_ = true;
  bool bool_ = false;
  std::int64_t int_ = 0;
  Json::string_t* string_ = nullptr;
};

// Hands the text, as the tokenizer gets it, to `parse`. A text refused outright, and anything that
// throws (running out of memory included), is a failure.
template <class Parse>
bool parsePrepared(std::string_view text, Parse parse) {
  if (refusedOutright(text)) return false;
  try {
    Prepared prepared(text);
    const std::string_view input = prepared.text();
    return parse(input);
  } catch (...) {
    return false;
  }
}

// A handler that takes every value and remembers where the tokenizer stopped on an error: `at` is
// the count of bytes it had read then, the offending one included (one more at the end of input).
struct ErrorPosition : nlohmann::json_sax<Json> {
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) override {
    at = position;
    return false;
  }
  std::size_t at = 0;
};

bool parses(std::string_view input, bool strict, ErrorPosition& error) {
  return Json::sax_parse(input.begin(), input.end(), &error, Json::input_format_t::json, strict);
}

// Sets the problem's line and column (both from 1; columns count characters, an invalid byte as
// one) for the byte at `at` of `text`, or for the end when `at` is past it.
TextProblem problemAt(TextProblem::Kind kind, std::string_view text, std::size_t at) {
  TextProblem problem{kind, 1, 1};
  at = std::min(at, text.size());
  for (std::size_t i = 0; i < at;) {
    if (text[i] == '\n') {
      ++problem.line;
      problem.column = 1;
      ++i;
      continue;
    }
    ++problem.column;
    i += utf8::characterAt(text.substr(i)).length;
  }
  return problem;
}

}  // namespace

TextProblem findTextProblem(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return TextProblem{TextProblem::kByteOrderMark, 1, 1};
  try {
    Prepared prepared(text);
    std::string_view input = prepared.text();
    // The tokenizer would go on past a NUL byte, which cannot stand anywhere in JSON: the text is
    // looked at up to the first one, which is the problem unless one comes before it.
    const std::size_t nul = input.find('\0');
    input = input.substr(0, nul);
    ErrorPosition error;
    const bool whole = parses(input, /*strict=*/true, error);
    const std::size_t offending = error.at > 0 ? error.at - 1 : 0;
    if (nul != std::string_view::npos && (whole || offending >= input.size())) {
      return problemAt(TextProblem::kSyntax, text, prepared.originalOffset(nul));
    }
    if (whole) return {};
    const std::size_t at =
        offending < input.size() ? prepared.originalOffset(offending) : text.size();
    ErrorPosition ignored;
    if (parses(input, /*strict=*/false, ignored)) {
      return problemAt(TextProblem::kTrailingText, text, at);
    }
    return problemAt(offending < input.size() ? TextProblem::kSyntax : TextProblem::kCutShort, text,
                     at);
  } catch (...) {
    return TextProblem{TextProblem::kSyntax, 1, 1};  // out of memory: no place to name
  }
}

ValueType valueType(std::string_view wellFormed) {
  const std::size_t first = wellFormed.find_first_not_of(" \t\n\r");
  switch (first == std::string_view::npos ? 'n' : wellFormed[first]) {
    case '{':
      return ValueType::kObject;
    case '[':
      return ValueType::kArray;
    case '"':
      return ValueType::kString;
    case 't':
    case 'f':
      return ValueType::kBoolean;
    case 'n':
      return ValueType::kNull;
    default:
      return ValueType::kNumber;
  }
}

namespace detail {

bool read(std::string_view text, const Schema& schema, void* record, bool& fieldsOk) {
  return parsePrepared(text, [&](std::string_view input) {
    Binder binder(schema, record);
    if (!Json::sax_parse(input.begin(), input.end(), &binder, Json::input_format_t::json,
                         /*strict=*/true)) {
      return false;
    }
    fieldsOk = binder.fieldsOk();
    return true;
  });
}

}  // namespace detail

bool isValidJson(std::string_view text) {
  return parsePrepared(
      text, [](std::string_view input) { return Json::accept(input.begin(), input.end()); });
}

}  // namespace ruvo::json
