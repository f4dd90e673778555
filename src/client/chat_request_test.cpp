#include "client/chat_request.h"

#include <gtest/gtest.h>

#include "base/json_write.h"

namespace ruvo::client {

constexpr auto fieldsOf(const ChatMessage*) {
  return json::fields(json::field<&ChatMessage::Content>("content"),
                      json::field<&ChatMessage::Role>("role"));
}

namespace {

// The request body as a record. The body is written by hand, from the history it is given rather
// than a copy of it in a record; this pins the two to the same bytes.
struct Body {
  std::vector<ChatMessage> Messages;
  std::string Model;
  bool Stream = true;
};
constexpr auto fieldsOf(const Body*) {
  return json::fields(json::field<&Body::Messages>("messages"), json::field<&Body::Model>("model"),
                      json::field<&Body::Stream>("stream"));
}

TEST(ChatRequest, BodyIsCompactSortedAndEscaped) {
  EXPECT_EQ(
      encodeChatRequest("ruvo", {{"user", "1 < 2"}}),
      R"({"messages":[{"content":"1 \u003c 2","role":"user"}],"model":"ruvo","stream":true})");
  EXPECT_EQ(encodeChatRequest("", {{"user", "a"}, {"assistant", "b\n"}, {"user", "\xFF"}}),
            "{\"messages\":[{\"content\":\"a\",\"role\":\"user\"},"
            "{\"content\":\"b\\n\",\"role\":\"assistant\"},"
            "{\"content\":\"\xEF\xBF\xBD\",\"role\":\"user\"}],\"model\":\"\",\"stream\":true}");
}

TEST(ChatRequest, BodyIsTheRecordWrittenCompact) {
  const std::vector<ChatMessage> histories[] = {
      {},
      {{"user", "1 < 2"}},
      {{"user", "a"}, {"assistant", "b\n\"\xE2\x80\xA8"}, {"user", "\xFF"}},
  };
  for (const std::vector<ChatMessage>& history : histories) {
    SCOPED_TRACE(history.size());
    EXPECT_EQ(
        encodeChatRequest("ruvo-2", history),
        json::writeJson(Body{.Messages = history, .Model = "ruvo-2"}, json::Layout::kCompact));
  }
}

// The limit is read from the request the call hands over: waiting two minutes in a test is not an
// option, and without it a stalled service would hold a chat turn for ever.
TEST(ChatRequest, IsAPostUnderTheTwoMinuteLimit) {
  const http::Request request =
      chatRequest({.BaseURL = "http://h/v1/", .APIKey = "", .Model = "m"}, {{"user", "a"}});
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "http://h/v1//chat/completions");
  EXPECT_EQ(request.timeout, std::chrono::seconds(120));
  EXPECT_EQ(request.body, encodeChatRequest("m", {{"user", "a"}}));
}

}  // namespace
}  // namespace ruvo::client
