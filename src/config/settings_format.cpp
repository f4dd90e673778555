/*
 * Turns the settings file's bytes into a Config and back. Reading asks in a fixed order whether
 * the bytes are blank, whether they are valid JSON and what kind of value they hold; only an
 * object is read, member by member over the defaults. The values are complete on every path, and
 * problem alone says whether the bytes can be used. Writing and merging follow the same field
 * list.
 */
#include "config/settings_format.h"

#include <string>

#include "base/json_read.h"
#include "base/json_write.h"

namespace ruvo::config {
namespace {

std::string where(const json::TextProblem& problem) {
  return "line " + std::to_string(problem.line) + ", column " + std::to_string(problem.column);
}

// A text in which no problem was found gets the general sentence too, so the reason is never
// empty.
std::string describe(const json::TextProblem& problem) {
  switch (problem.kind) {
    case json::TextProblem::kByteOrderMark:
      return "it starts with a byte-order mark; save it as UTF-8 without one";
    case json::TextProblem::kCutShort:
      return "not valid JSON: it ends before its object does (" + where(problem) + ")";
    case json::TextProblem::kTrailingText:
      return "text after the JSON object (" + where(problem) + ")";
    case json::TextProblem::kSyntax:
    case json::TextProblem::kNone:
      break;
  }
  return "not valid JSON (" + where(problem) + ")";
}

const char* nameOf(json::ValueType type) {
  switch (type) {
    case json::ValueType::kArray:
      return "an array";
    case json::ValueType::kString:
      return "a string";
    case json::ValueType::kNumber:
      return "a number";
    case json::ValueType::kBoolean:
      return "true or false";
    case json::ValueType::kObject:
    case json::ValueType::kNull:
      break;
  }
  return "something else";
}

bool isBlank(std::string_view bytes) {
  return bytes.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

}  // namespace

SettingsReading readSettings(std::string_view bytes) {
  SettingsReading reading{defaultConfig(), {}, isBlank(bytes)};
  // Asked before validity, because empty text is not valid JSON and would otherwise be given a
  // problem.
  if (reading.blank) return reading;
  if (!json::isValidJson(bytes)) {
    // PowerShell 5 writes its redirections as UTF-16, which no JSON reader of ours takes.
    const bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
    reading.problem = utf16 ? "it is saved as UTF-16; save it as UTF-8 without a byte-order mark"
                            : describe(json::findTextProblem(bytes));
    return reading;
  }
  const json::ValueType type = json::valueType(bytes);
  if (type == json::ValueType::kObject) {
    json::readJson(bytes, reading.values);  // a member of the wrong type keeps its default
  } else if (type != json::ValueType::kNull) {
    // A lone null takes neither branch: it leaves the defaults, no problem and blank false.
    reading.problem = std::string("not a JSON object but ") + nameOf(type);
  }
  return reading;
}

std::string encodeConfig(const Config& cfg) { return json::writeJson(cfg, json::Layout::kLines); }

// With the model m in from, x in to and m2 in base, the result has x. A field that is equal in
// from and to keeps what base holds, even when that differs from both.
Config withChanges(Config base, const Config& from, const Config& to) {
  for (const json::Field& field : json::schemaOf<Config>) {
    // Every field of the settings is text. The accessor only finds the member; nothing is written
    // through it but `base`.
    const auto text = [&field](const Config& c) -> const std::string& {
      return *static_cast<const std::string*>(field.member(const_cast<Config*>(&c)));
    };
    if (text(from) != text(to)) *static_cast<std::string*>(field.member(&base)) = text(to);
  }
  return base;
}

}  // namespace ruvo::config
