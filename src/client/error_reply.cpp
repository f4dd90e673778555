#include "client/error_reply.h"

#include <cstdint>
#include <limits>

#include "base/ascii.h"
#include "base/json_read.h"

namespace ruvo::client {
namespace {

struct ErrorDetail {
  std::string Message;
};
constexpr auto fieldsOf(const ErrorDetail*) {
  return json::fields(json::field<&ErrorDetail::Message>("message"));
}
struct ErrorReply {
  ErrorDetail Error;
};
constexpr auto fieldsOf(const ErrorReply*) {
  return json::fields(json::field<&ErrorReply::Error>("error"));
}
struct ErrorText {
  std::string Error;
};
constexpr auto fieldsOf(const ErrorText*) {
  return json::fields(json::field<&ErrorText::Error>("error"));
}
// A code may be a text ("rate_limit_exceeded") or a number (500): each is read on its own, so
// that either leaves the other's reading alone.
struct ErrorNaming {
  std::string Message;
  std::string Code;
  std::string Type;
};
constexpr auto fieldsOf(const ErrorNaming*) {
  return json::fields(json::field<&ErrorNaming::Message>("message"),
                      json::field<&ErrorNaming::Code>("code"),
                      json::field<&ErrorNaming::Type>("type"));
}
struct ErrorNumber {
  std::int64_t Code = std::numeric_limits<std::int64_t>::min();
};
constexpr auto fieldsOf(const ErrorNumber*) {
  return json::fields(json::field<&ErrorNumber::Code>("code"));
}
struct NamingReply {
  ErrorNaming Error;
};
constexpr auto fieldsOf(const NamingReply*) {
  return json::fields(json::field<&NamingReply::Error>("error"));
}
struct NumberReply {
  ErrorNumber Error;
};
constexpr auto fieldsOf(const NumberReply*) {
  return json::fields(json::field<&NumberReply::Error>("error"));
}

// What reading the text stored, whether or not some other member had a wrong type: a text
// that is no JSON stores nothing.
template <class Record>
Record readAsFarAsItGoes(std::string_view json) {
  Record record;
  static_cast<void>(json::readJson(json, record));
  return record;
}

// "kode 500", "server_error" or "server_error, kode 500"; "" when the error names neither.
std::string codeAndType(const ErrorNaming& naming, const ErrorNumber& number) {
  std::string code = naming.Code;
  if (code.empty() && number.Code != std::numeric_limits<std::int64_t>::min()) {
    code = std::to_string(number.Code);
  }
  std::string named = naming.Type;
  if (!code.empty()) named += (named.empty() ? "kode " : ", kode ") + code;
  return named;
}

// The error object at the top of `json` itself, as an "error:" field or an error event's data
// may carry it: its message, else its code and type.
std::string errorObject(std::string_view json) {
  const auto naming = readAsFarAsItGoes<ErrorNaming>(json);
  if (!naming.Message.empty()) return naming.Message;
  return codeAndType(naming, readAsFarAsItGoes<ErrorNumber>(json));
}

}  // namespace

std::string errorReplyMessage(std::string_view json) {
  ErrorReply reply;
  // A text that does not read gives the same empty string as a missing message, so callers test
  // one condition.
  if (!json::readJson(json, reply)) return {};
  return std::move(reply.Error.Message);
}

std::string eventError(std::string_view json, bool withContent) {
  if (std::string message = errorReplyMessage(json); !message.empty()) return message;
  if (auto text = readAsFarAsItGoes<ErrorText>(json); !text.Error.empty()) {
    return std::move(text.Error);
  }
  if (withContent) return {};
  return codeAndType(readAsFarAsItGoes<NamingReply>(json).Error,
                     readAsFarAsItGoes<NumberReply>(json).Error);
}

std::string namedError(std::string_view text) {
  if (std::string error = eventError(text, false); !error.empty()) return error;
  if (std::string error = errorObject(text); !error.empty()) return error;
  // An error the service did not spell out in JSON: what it said is the error.
  return std::string(ascii::trimBlanks(text));
}

}  // namespace ruvo::client
