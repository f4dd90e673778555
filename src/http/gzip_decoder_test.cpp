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

// Over 16 KiB of decoded text, so some cuts fall where a piece fills the output buffer, and
// words that compress only in part, so the cuts land inside real deflate blocks.
std::string wordsOfText(std::size_t bytes) {
  static const char* const kWords[] = {"data: ", "kata ", "{\"choices\"", "\n\n", "jawaban ", "7"};
  std::string text;
  unsigned seed = 1;
  while (text.size() < bytes) {
    seed = seed * 1103515245u + 12345u;
    text += kWords[(seed >> 16) % std::size(kWords)];
    text += static_cast<char>('a' + (seed >> 8) % 26);
  }
  return text;
}

// Each feed hands out all that its input decodes to, so nothing waits for the network: a feed with
// no new input finds nothing held back. A text that compresses very well has many cuts where the
// input runs out just as the output buffer fills.
TEST(GzipDecoder, DecodesAtEveryCutInTwoPieces) {
  std::string events;
  while (events.size() < 60 * 1024) {
    events += "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n";
  }
  const struct {
    const char* name;
    std::string text;
  } cases[] = {{"words", wordsOfText(20 * 1024)}, {"one event over and over", events}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string compressed = test::gzipCompress(c.text);
    for (std::size_t cut = 0; cut <= compressed.size(); ++cut) {
      GzipDecoder decoder;
      Collect out;
      const bool first = decoder.feed(std::string_view(compressed).substr(0, cut), out);
      const std::size_t firstDecoded = out.text.size();
      const bool none = decoder.feed({}, out);
      const bool heldBack = out.text.size() != firstDecoded;
      const bool second = decoder.feed(std::string_view(compressed).substr(cut), out);
      if (out.text != c.text || !first || !none || heldBack || !second || decoder.brokeOff()) {
        ADD_FAILURE() << "cut at " << cut << " of " << compressed.size() << ": " << firstDecoded
                      << (heldBack ? " bytes and then more without input, " : " bytes, then ")
                      << out.text.size() << " of " << c.text.size() << " bytes decoded";
        break;
      }
    }
  }
}

// A body that ends inside a member gives what came and says that it broke off; nothing at all,
// and bytes after a whole member that start no other one, do not count as broken off.
TEST(GzipDecoder, TellsABodyThatBrokeOff) {
  const std::string text = wordsOfText(20 * 1024);
  const std::string compressed = test::gzipCompress(text);
  const struct {
    const char* name;
    std::string input;
    bool brokeOff;
  } cases[] = {
      {"nothing", "", false},
      {"whole", compressed, false},
      {"header only", compressed.substr(0, 10), true},
      {"without its trailer", compressed.substr(0, compressed.size() - 8), true},
      {"half", compressed.substr(0, compressed.size() / 2), true},
      {"junk after a member", compressed + "junk", false},
      {"a second member cut", compressed + test::gzipCompress(text).substr(0, 30), true},
      {"not gzip", "plain text", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GzipDecoder decoder;
    Collect out;
    decoder.feed(c.input, out);
    EXPECT_EQ(decoder.brokeOff(), c.brokeOff);
    EXPECT_EQ((text + text).substr(0, out.text.size()), out.text) << "decoded a prefix only";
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
