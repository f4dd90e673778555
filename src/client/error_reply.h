#pragma once
// The service's own account of a failure: {"error":{"message":"..."}}. It comes as the body of a
// refused request, as a 200 body that carries no answer, and as an event inside an answer stream.

#include <string>
#include <string_view>

namespace ruvo::client {

/// The message of `json` read as an error reply: the text must read whole, by the usual reading
/// rules, with "error" an object whose "message" is a text. "" when it does not, or the message is
/// empty, which callers treat as no message at all.
std::string errorReplyMessage(std::string_view json);

}  // namespace ruvo::client
