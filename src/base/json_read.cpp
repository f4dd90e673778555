#include "base/json_read.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "base/text.h"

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

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool hex4(std::string_view s, std::size_t at, unsigned& value) {
  if (at + 4 > s.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    if (!isHex(s[i])) return false;
    const char c = s[i];
    value = value * 16 + static_cast<unsigned>(isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return true;
}

// The length of a number token by the JSON grammar at the start of `s`, or 0 when it is none.
// `plainInteger` tells whether it has neither fraction nor exponent.
std::size_t numberToken(std::string_view s, bool& plainInteger, std::size_t& digits) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (i >= s.size() || !isDigit(s[i])) return 0;
  const std::size_t intStart = i;
  if (s[i] == '0') {
    ++i;
  } else {
    while (i < s.size() && isDigit(s[i])) ++i;
  }
  digits = i - intStart;
  plainInteger = true;
  if (i < s.size() && s[i] == '.') {
    if (i + 1 >= s.size() || !isDigit(s[i + 1])) return 0;
    i += 1;
    while (i < s.size() && isDigit(s[i])) ++i;
    plainInteger = false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !isDigit(s[i])) return 0;
    while (i < s.size() && isDigit(s[i])) ++i;
    plainInteger = false;
  }
  return i;
}

// Copies one escape sequence that starts at s[i] (a backslash) inside a string; returns its length.
std::size_t copyEscape(std::string_view s, std::size_t i, std::string& out) {
  unsigned unit = 0;
  if (i + 1 >= s.size() || s[i + 1] != 'u' || !hex4(s, i + 2, unit)) {
    const std::size_t len = std::min<std::size_t>(2, s.size() - i);
    out.append(s.substr(i, len));
    return len;
  }
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    unsigned low = 0;
    if (i + 12 <= s.size() && s[i + 6] == '\\' && s[i + 7] == 'u' && hex4(s, i + 8, low) &&
        low >= 0xDC00 && low <= 0xDFFF) {
      out.append(s.substr(i, 12));
      return 12;
    }
    out += "\\ufffd";
    return 6;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    out += "\\ufffd";
    return 6;
  }
  out.append(s.substr(i, 6));
  return 6;
}

std::string prepare(std::string_view text) {
  const std::string s = text::sanitize(text);
  std::string out;
  out.reserve(s.size());
  bool inString = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (inString) {
      if (c == '\\') {
        i += copyEscape(s, i, out);
        continue;
      }
      if (c == '"') inString = false;
      out += c;
      ++i;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '-' || isDigit(c)) {
      bool plainInteger = false;
      std::size_t digits = 0;
      const std::size_t len = numberToken(std::string_view(s).substr(i), plainInteger, digits);
      if (len > 0) {
        if (plainInteger && digits <= 19) {
          out.append(s, i, len);
        } else {
          out += "0.5";
        }
        i += len;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

// Texts refused before tokenizing: a byte-order mark, and any NUL byte (the tokenizer would take
// it for the end of the input and ignore what follows; in valid JSON it cannot stand anywhere).
bool refusedOutright(std::string_view text) {
  return text.substr(0, 3) == "\xEF\xBB\xBF" || text.find('\0') != std::string_view::npos;
}

// ---------------------------------------------------------------------------------------------
// Key matching: exact first, then under simple case folding. Our keys are ASCII, so the only
// non-ASCII characters that can fold onto them are U+212A KELVIN SIGN (k) and U+017F LONG S (s).

std::string foldKey(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (key.substr(i, 3) == "\xE2\x84\xAA") {
      out += 'k';
      i += 2;
    } else if (key.substr(i, 2) == "\xC5\xBF") {
      out += 's';
      i += 1;
    } else {
      out += c;
    }
  }
  return out;
}

const Field* findField(const Schema& schema, std::string_view key) {
  for (const Field& f : schema.fields) {
    if (f.key == key) return &f;
  }
  const std::string folded = foldKey(key);
  for (const Field& f : schema.fields) {
    if (foldKey(f.key) == folded) return &f;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The SAX handler: a stack of frames instead of recursion, so nesting depth costs no stack.

class Binder {
 public:
  Binder(const Schema& schema, void* record) : rootSchema_(schema), root_(record) {}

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
      if (isObject) {
        frames_.push_back(Frame{Frame::kRecord, top.schema, element});
      } else {
        wrongType();
        skip();
      }
      return true;
    }
    const Field* f = std::exchange(top.pending, nullptr);
    if (f == nullptr) return skip();
    void* member = f->member(top.target);
    if (isObject && f->kind == Kind::kRecord) {
      frames_.push_back(Frame{Frame::kRecord, &f->nested(), member});
    } else if (!isObject && f->kind == Kind::kList) {
      f->clearList(member);
      frames_.push_back(Frame{Frame::kList, &f->nested(), member, nullptr, f});
    } else {
      wrongType();
      skip();
    }
    return true;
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
  std::vector<Frame> frames_;
  bool fieldsOk_ = true;
  bool bool_ = false;
  std::int64_t int_ = 0;
  Json::string_t* string_ = nullptr;
};

}  // namespace

namespace detail {

bool read(std::string_view text, const Schema& schema, void* record, bool& fieldsOk) {
  if (refusedOutright(text)) return false;
  try {
    const std::string prepared = prepare(text);
    Binder binder(schema, record);
    if (!Json::sax_parse(prepared, &binder, Json::input_format_t::json, /*strict=*/true)) {
      return false;
    }
    fieldsOk = binder.fieldsOk();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace detail

bool isValidJson(std::string_view text) {
  if (refusedOutright(text)) return false;
  try {
    return Json::accept(prepare(text));
  } catch (...) {
    return false;
  }
}

}  // namespace ruvo::json
