#include "http/gzip_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "gzip_compress.h"

namespace ruvo::http {
namespace {

class Collect : public GzipDecoder::Output {
 public:
  bool onDecoded(std::string_view bytes) override {
    text.append(bytes);
    return text.size() < stopAfter;
  }
  std::string text;
  std::size_t stopAfter = static_cast<std::size_t>(-1);
};

std::string decodeInPieces(const std::string& compressed, std::size_t piece, bool& ok) {
  GzipDecoder decoder;
  Collect out;
  ok = true;
  for (std::size_t i = 0; i < compressed.size() && ok; i += piece) {
    ok = decoder.feed(std::string_view(compressed).substr(i, piece), out);
  }
  return out.text;
}

TEST(GzipDecoder, DecodesAtEveryCutAndJoinsMembers) {
  const std::string text = "data: {\"choices\":[]}\n\n" + std::string(50000, 'x') + "end";
  const std::string twoMembers = test::gzipCompress(text) + test::gzipCompress("second");
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, twoMembers.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    bool ok = false;
    EXPECT_EQ(decodeInPieces(twoMembers, piece, ok), text + "second");
    EXPECT_TRUE(ok);
  }
}

TEST(GzipDecoder, DamagedInputEndsTheDecodingAfterWhatWasGood) {
  const std::string good = test::gzipCompress("hello");
  std::string badChecksum = good;
  badChecksum[badChecksum.size() - 8] ^= 1;
  const struct {
    const char* name;
    std::string input;
    std::string decoded;
  } cases[] = {
      {"not gzip", "plain text", ""},
      {"junk after a member", good + "junk", "hello"},
      {"bad checksum", badChecksum, "hello"},
      {"damaged block", good.substr(0, 10) + std::string(8, '\x07'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = true;
    EXPECT_EQ(decodeInPieces(c.input, c.input.size(), ok), c.decoded);
    EXPECT_FALSE(ok);
  }
}

TEST(GzipDecoder, OutputCanStopABomb) {
  const std::string bomb = test::gzipCompress(std::string(64 << 20, '\n'));
  GzipDecoder decoder;
  Collect out;
  out.stopAfter = 100000;
  EXPECT_FALSE(decoder.feed(bomb, out));
  EXPECT_LT(out.text.size(), 100000u + 16 * 1024);
  EXPECT_FALSE(decoder.feed(bomb, out));
}

}  // namespace
}  // namespace ruvo::http
