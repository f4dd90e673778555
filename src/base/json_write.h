#pragma once
// JSON text as we write it: strings escaped by fixed rules (a wire contract, also for the settings
// file). Writing never fails: invalid UTF-8 is written as U+FFFD, one for each invalid byte.
//
// A record is written from the same field list that reads it (its fieldsOf(), see
// base/json_read.h): its members in the order of that list, under the same keys, so a field that
// is read is also written.

#include <string>
#include <string_view>

#include "base/json_read.h"

namespace ruvo::json {

/// How a record's members are laid out.
enum class Layout {
  kCompact,  ///< {"a":1,"b":[{"c":"d"}]}: no white space at all (request bodies)
  kLines,    ///< "{\n  \"a\": 1,\n  \"b\": 2\n}": one member per line, indented by two spaces,
             ///< no line end after the brace; a nested value is written compact (settings file)
};

namespace detail {
void write(std::string& out, const Schema& schema, const void* record, Layout layout);
}  // namespace detail

/// `record` as JSON text: every field of its list, in order, none left out.
template <class Record>
std::string writeJson(const Record& record, Layout layout) {
  std::string out;
  detail::write(out, schemaOf<Record>, &record, layout);
  return out;
}

/// Appends `s` as a JSON string, quotes included: \" \\ \b \t \n \f \r; every other byte below
/// 0x20 and < > & U+2028 U+2029 as \u00xx / \u2028 / \u2029 with lower-case hex; everything else
/// (the slash and DEL included) as raw UTF-8.
void appendString(std::string& out, std::string_view s);

}  // namespace ruvo::json
