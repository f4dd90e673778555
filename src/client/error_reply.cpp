/*
 * Extracts the message from a service's error object by binding two nested records to its JSON
 * keys.
 */
#include "client/error_reply.h"

#include "base/json_read.h"

namespace ruvo::client {
namespace {

struct ErrorDetail {
  std::string Message;
};
struct ErrorReply {
  ErrorDetail Error;
};

}  // namespace
}  // namespace ruvo::client

namespace ruvo::json {

template <>
const Schema Binding<client::ErrorDetail>::fields{field<&client::ErrorDetail::Message>("message")};
template <>
const Schema Binding<client::ErrorReply>::fields{field<&client::ErrorReply::Error>("error")};

}  // namespace ruvo::json

namespace ruvo::client {

std::string errorReplyMessage(std::string_view json) {
  ErrorReply reply;
  // A text that does not read gives the same empty string as a missing message, so callers test
  // one condition.
  if (!json::readJson(json, reply)) return {};
  return std::move(reply.Error.Message);
}

}  // namespace ruvo::client
