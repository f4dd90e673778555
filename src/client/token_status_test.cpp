#include "client/token_status.h"

#include <gtest/gtest.h>

namespace ruvo::client {
namespace {

// The e2e tests see the 10-second limit end a stalled reply; this pins the limit itself.
TEST(TokenRequest, IsAGetUnderTheTenSecondLimitThatHidesTheKeyInDescriptions) {
  const http::Request request =
      tokenRequest({.BaseURL = "http://h/v1", .APIKey = "a b", .Model = "m"});
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, "http://h/v1/tokens/check?api_key=a%20b");
  EXPECT_EQ(request.timeout, std::chrono::seconds(10));
  EXPECT_TRUE(request.hideQueryInDescriptions);
}

}  // namespace
}  // namespace ruvo::client
