#pragma once
// Reading JSON text into plain records. A record declares its fields once, beside the record and
// in the record's own namespace: a constexpr function fieldsOf(const Record*) that returns
// json::fields(...), one json::field<>() per member. readJson() and writeJson() find it by
// argument-dependent lookup, so nothing is declared in namespace ruvo::json:
//
//   namespace ruvo::client {
//   struct Delta {
//     std::string Content;
//   };
//   constexpr auto fieldsOf(const Delta*) {
//     return json::fields(json::field<&Delta::Content>("content"));
//   }
//   }  // namespace ruvo::client
//
// A record held in another record's field has its fieldsOf() declared before that record's. For a
// record in an unnamed namespace, fieldsOf() goes in that unnamed namespace too. The lists are
// built at compile time (json::schemaOf<Record>), so a record costs nothing at start-up.
//
// Rules: the text must be exactly one JSON value (white space around it allowed; no BOM, nothing
// after it). On a syntax error nothing is stored. A top-level null changes nothing and succeeds;
// any other non-object fails and stores nothing. A key selects its field by exact match first,
// else by simple case folding (ASCII letters, plus U+212A as k and U+017F as s). Unknown members
// and null values are skipped. A value of the wrong type leaves its field as it was, reading goes
// on, and the result is false. Integers take only integer literals in the signed 64-bit range.
// A nested record merges into the existing one; a list is replaced by the new array. A key that
// occurs twice is stored each time. Invalid UTF-8 and lone surrogate escapes read as U+FFFD.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ruvo::json {

struct Field;

/// A record's fields, in the order they are written: a view of the array its fieldsOf() made,
/// which lives as long as the program (json::schemaOf<Record>).
using Schema = std::span<const Field>;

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
/// The array a record's fieldsOf() returns, found by argument-dependent lookup and evaluated at
/// compile time.
template <class Record>
inline constexpr auto kFields = fieldsOf(static_cast<const Record*>(nullptr));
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

/// The fields of `Record`, from its fieldsOf().
template <class Record>
inline constexpr Schema schemaOf{detail::kFields<Record>};

/// One member of a record under its key: field<&Record::Member>("key"). A member is std::string,
/// bool, std::int64_t, another record or a std::vector of records.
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
    f.nested = &schemaOf<E>;
    f.clearList = [](void* l) { static_cast<T*>(l)->clear(); };
    f.appendElement = [](void* l) -> void* { return &static_cast<T*>(l)->emplace_back(); };
    f.listSize = [](const void* l) { return static_cast<const T*>(l)->size(); };
    f.listElement = [](const void* l, std::size_t i) -> const void* {
      return &(*static_cast<const T*>(l))[i];
    };
  } else if constexpr (detail::kindOf<T>() == Kind::kRecord) {
    f.nested = &schemaOf<T>;
  }
  return f;
}

/// A record's field list, for its fieldsOf() to return: fields(field<&R::A>("a"), ...), in the
/// order they are written. fields() for a record without fields.
template <class... Fields>
constexpr std::array<Field, sizeof...(Fields)> fields(Fields... each) {
  return {each...};
}

/// Merges the JSON `text` into `record`. False on any failure; see the rules above for what is
/// stored then.
template <class Record>
bool readJson(std::string_view text, Record& record) {
  Record scratch = record;
  bool fieldsOk = true;
  if (!detail::read(text, schemaOf<Record>, &scratch, fieldsOk)) return false;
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
