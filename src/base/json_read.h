#pragma once
// Reading JSON text into plain records. A record type declares its fields once, in one statement
// that defines json::Binding<Record>::fields; readJson() then merges a JSON object into an existing
// record. The definition is an explicit specialization, so it stands in namespace ruvo::json (or
// around it), naming the record with its own namespace:
//
//   namespace ruvo::json {
//   template <>
//   const Schema Binding<client::Delta>::fields{field<&client::Delta::Content>("content")};
//   }  // namespace ruvo::json
//
// A record held in another record's field is declared before that record. The braces are needed
// even for a record without fields: `{}` defines it, where nothing would only declare it. The
// fields are built at compile time, so a record costs nothing at start-up.
//
// Rules: the text must be exactly one JSON value (white space around it allowed; no BOM, nothing
// after it). On a syntax error nothing is stored. A top-level null changes nothing and succeeds;
// any other non-object fails and stores nothing. A key selects its field by exact match first,
// else by simple case folding (ASCII letters, plus U+212A as k and U+017F as s). Unknown members
// and null values are skipped. A value of the wrong type leaves its field as it was, reading goes
// on, and the result is false. Integers take only integer literals in the signed 64-bit range.
// A nested record merges into the existing one; a list is replaced by the new array. A key that
// occurs twice is stored each time. Invalid UTF-8 and lone surrogate escapes read as U+FFFD.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ruvo::json {

struct Field;

/// A record's fields. The list holds its array for as long as the list lives, so the one in a
/// Binding lives as long as the program.
using Schema = std::initializer_list<Field>;

template <class Record>
struct Binding {
  static const Schema fields;  // defined for each record, as above
};

enum class Kind { kText, kBool, kInt64, kRecord, kList };

/// One field of a record, type-erased. Built by field<>().
struct Field {
  std::string_view key;
  Kind kind;
  void* (*member)(void* record);              // the field inside a record
  const Schema* nested;                       // kRecord / kList: the element's schema
  void (*clearList)(void* list);              // kList only
  void* (*appendElement)(void* list);         // kList only: a new zero-valued element
  std::size_t (*listSize)(const void* list);  // kList only
  const void* (*listElement)(const void* list, std::size_t i);  // kList only
};

namespace detail {
template <class T>
struct MemberTraits;
template <class R, class T>
struct MemberTraits<T R::*> {
  using Record = R;
  using Type = T;
};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
constexpr Kind kindOf() {
  if constexpr (std::is_same_v<T, std::string>)
    return Kind::kText;
  else if constexpr (std::is_same_v<T, bool>)
    return Kind::kBool;
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return Kind::kInt64;
  else if constexpr (IsVector<T>::value)
    return Kind::kList;
  else
    return Kind::kRecord;
}

/// Reads `text` into `record` (already a scratch copy). Returns false when nothing may be stored
/// (syntax error, BOM, trailing text, top-level neither object nor null). `fieldsOk` turns false
/// when a value had the wrong type.
bool read(std::string_view text, const Schema& schema, void* record, bool& fieldsOk);
}  // namespace detail

template <auto Member>
constexpr Field field(std::string_view key) {
  using Traits = detail::MemberTraits<decltype(Member)>;
  using R = typename Traits::Record;
  using T = typename Traits::Type;
  Field f{key,
          detail::kindOf<T>(),
          [](void* r) -> void* { return &(static_cast<R*>(r)->*Member); },
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr};
  if constexpr (detail::IsVector<T>::value) {
    using E = typename T::value_type;
    f.nested = &Binding<E>::fields;
    f.clearList = [](void* l) { static_cast<T*>(l)->clear(); };
    f.appendElement = [](void* l) -> void* { return &static_cast<T*>(l)->emplace_back(); };
    f.listSize = [](const void* l) { return static_cast<const T*>(l)->size(); };
    f.listElement = [](const void* l, std::size_t i) -> const void* {
      return &(*static_cast<const T*>(l))[i];
    };
  } else if constexpr (detail::kindOf<T>() == Kind::kRecord) {
    f.nested = &Binding<T>::fields;
  }
  return f;
}

/// Merges the JSON `text` into `record`. False on any failure; see the rules above for what is
/// stored then.
template <class Record>
bool readJson(std::string_view text, Record& record) {
  Record scratch = record;
  bool fieldsOk = true;
  if (!detail::read(text, Binding<Record>::fields, &scratch, fieldsOk)) return false;
  record = std::move(scratch);
  return fieldsOk;
}

/// Whether `text` is exactly one well-formed JSON value by the rules above (no record involved).
bool isValidJson(std::string_view text);

/// Why a text is not exactly one well-formed JSON value, and where, for telling a person what to
/// mend (the program's own decisions ask readJson() or isValidJson()).
struct TextProblem {
  enum Kind {
    kNone,           ///< one well-formed value
    kByteOrderMark,  ///< it starts with a byte-order mark
    kSyntax,         ///< a character that cannot stand where it does
    kCutShort,       ///< the text ends before its value does (an empty text too)
    kTrailingText,   ///< something after the value
  };
  Kind kind = kNone;
  std::size_t line = 0;    ///< from 1, where the problem is: the character, or the end of the text
  std::size_t column = 0;  ///< from 1, counted in characters (an invalid byte counts as one)
};
TextProblem findTextProblem(std::string_view text);

enum class ValueType { kObject, kArray, kString, kNumber, kBoolean, kNull };

/// The type of the one value of `wellFormed`, a text that findTextProblem() finds no problem in.
ValueType valueType(std::string_view wellFormed);

}  // namespace ruvo::json
