#include "client/chat_request.h"

#include <gtest/gtest.h>

namespace ruvo {
namespace {

TEST(ChatRequest, BodyIsCompactSortedAndEscaped) {
  EXPECT_EQ(
      encodeChatRequest("ruvo", {{"user", "1 < 2"}}),
      R"({"messages":[{"content":"1 \u003c 2","role":"user"}],"model":"ruvo","stream":true})");
  EXPECT_EQ(encodeChatRequest("", {{"user", "a"}, {"assistant", "b\n"}, {"user", "\xFF"}}),
            "{\"messages\":[{\"content\":\"a\",\"role\":\"user\"},"
            "{\"content\":\"b\\n\",\"role\":\"assistant\"},"
            "{\"content\":\"\xEF\xBF\xBD\",\"role\":\"user\"}],\"model\":\"\",\"stream\":true}");
}

// The limit is read from the request the call hands over: waiting two minutes in a test is not an
// option, and without it a stalled service would hold a chat turn for ever.
TEST(ChatRequest, IsAPostUnderTheTwoMinuteLimit) {
  const http::Request request = chatRequest({"http://h/v1/", "", "m"}, {{"user", "a"}});
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "http://h/v1//chat/completions");
  EXPECT_EQ(request.timeout, std::chrono::seconds(120));
  EXPECT_EQ(request.body, encodeChatRequest("m", {{"user", "a"}}));
}

}  // namespace
}  // namespace ruvo
