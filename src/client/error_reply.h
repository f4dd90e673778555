#pragma once
// The service's own account of a failure. It comes as the body of a refused request
// ({"error":{"message":"..."}}), as a 200 body that carries no answer, and inside an answer
// stream in the forms servers send: an event's "error" member (an object, or a text), an event
// named "error", and a field named "error" in place of "data".

#include <string>
#include <string_view>

namespace ruvo::client {

/// The message of `json` read as an error reply: the text must read whole, by the usual reading
/// rules, with "error" an object whose "message" is a text. "" when it does not, or the message is
/// empty, which callers treat as no message at all.
std::string errorReplyMessage(std::string_view json);

/// The service's error carried by an event's data: the non-empty message of its "error" object
/// (as errorReplyMessage() reads it), else an "error" that is a non-empty text. An event that
/// carries no content also counts an "error" object that has no usable message but a "code" or a
/// "type": it is named by those. "" for an event that carries no error (an "error" that is null,
/// empty, "" or {}; an event that is no JSON).
std::string eventError(std::string_view json, bool withContent);

/// The error told by an event named "error", or by a field named "error": the event's own error
/// as eventError() reads it, else the text read as the error object itself ({"message":...,
/// "code":..., "type":...}), else the text as it came (trimmed of blanks). "" for an empty text.
std::string namedError(std::string_view text);

}  // namespace ruvo::client
