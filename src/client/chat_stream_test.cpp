/*
 * Pins the exact bytes of the encoded chat request body.
 */
#include "client/chat_stream.h"

#include <gtest/gtest.h>

namespace ruvo {
namespace {

TEST(ChatRequest, BodyIsCompactSortedAndEscaped) {
  EXPECT_EQ(
      encodeChatRequest("ruvo", {{"user", "1 < 2"}}),
      R"({"messages":[{"content":"1 \u003c 2","role":"user"}],"model":"ruvo","stream":true})");
  // An empty model is still written, a line feed is escaped, and the invalid byte FF becomes
  // U+FFFD, so the body stays valid UTF-8.
  EXPECT_EQ(encodeChatRequest("", {{"user", "a"}, {"assistant", "b\n"}, {"user", "\xFF"}}),
            "{\"messages\":[{\"content\":\"a\",\"role\":\"user\"},"
            "{\"content\":\"b\\n\",\"role\":\"assistant\"},"
            "{\"content\":\"\xEF\xBF\xBD\",\"role\":\"user\"}],\"model\":\"\",\"stream\":true}");
}

}  // namespace
}  // namespace ruvo
