/*
 * Runs one table of raw event data through the three entry points of the reader and expects the
 * same event from each. A row gives the JSON text, the outcome and how firmly the fast path is
 * bound to it; the single parameterised test walks the rows of every suite below. The general
 * reader is checked first, then the fast path if it gives an answer, then read(), which picks
 * between them. The suites group rows by what could pull the two readers apart: repeated keys,
 * wrong types, service errors, finish reasons, text decoding and broken JSON.
 */
#include "client/stream_event.h"

#include <gtest/gtest.h>

#include "table.h"

namespace ruvo::client {
namespace {

using Kind = StreamEvent::Kind;

// What a lone surrogate or an invalid UTF-8 byte is expected to turn into; rows repeat it once for
// each such unit.
const std::string kR = "\xEF\xBF\xBD";  // U+FFFD

// `contentJson` is pasted in as raw JSON, so a text brings its own quotes: "Halo" in quotes gives
// {"choices":[{"delta":{"content":"Halo"}}]}. Rows use this to put in true or 1.5, or to close the
// text and add a second "content" member. Rows that need a member before "choices" write the
// opening brace themselves and drop this one with substr(1).
std::string chunk(const std::string& contentJson) {
  return R"({"choices":[{"delta":{"content":)" + contentJson + "}}]}";
}

// Without this distinction a fast path that declined everything would still pass, since a declined
// line is no mismatch.
enum class Path {
  kFast,    // the usual shape: the fast path must decide it
  kEither,  // the fast path may hand it to the general reader, but if it decides, it agrees
};

// Rows are written positionally, so the order of the fields matters: a row that only sets
// `finished` still has to write an empty `serviceError` before it.
struct Case {
  const char* name;
  // A std::string and not a C string, because some rows hold NUL bytes and a literal would end at
  // the first one.
  std::string data;
  Kind kind;
  // Empty for every kind but kPiece. The escaped NUL row builds it with an explicit length of 3,
  // so that the text does not stop after "a".
  std::string piece;
  Path path;
  // Independent of `kind`: a row can expect a service error beside a piece, beside nothing, or
  // beside a failure.
  std::string serviceError = {};
  bool finished = false;
  // GoogleTest finds this friend through the argument type and prints the row's name in place of
  // the object's contents.
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class StreamEventCases : public ::testing::TestWithParam<Case> {};

// The general reader gives the expected outcome, and the fast path never gives another one.
TEST_P(StreamEventCases, FastPathDecidesExactlyAsTheGeneralReader) {
  const Case& c = GetParam();
  // One reader serves all three reads, so text left in its buffers by one read must not show up in
  // the next.
  StreamEventReader reader;
  // The views in `general` hold only until the reader's next read, so all checks on them come
  // before readFast(). Copying each into a std::string keeps its length, NUL bytes included.
  const StreamEvent general = reader.readGeneral(c.data);
  EXPECT_EQ(general.kind, c.kind);
  EXPECT_EQ(std::string(general.piece), c.piece);
  EXPECT_EQ(std::string(general.serviceError), c.serviceError);
  EXPECT_EQ(general.finished, c.finished);

  const std::optional<StreamEvent> fast = reader.readFast(c.data);
  // ASSERT ends the row here, so a shape that the fast path no longer decides fails at once with
  // this message and the later checks do not run.
  if (c.path == Path::kFast) {
    ASSERT_TRUE(fast.has_value()) << "left to the general reader";
  }
  // No value is acceptable for a kEither row; a wrong value is not, whatever the path.
  if (fast) {
    EXPECT_EQ(fast->kind, c.kind);
    EXPECT_EQ(std::string(fast->piece), c.piece);
    EXPECT_EQ(std::string(fast->serviceError), c.serviceError);
    EXPECT_EQ(fast->finished, c.finished);
  }
  // For a row that the fast path declined, this is the check that read() really falls back to the
  // general reader. It also has to come after the checks on `fast`, whose views end with this
  // read.
  const StreamEvent chosen = reader.read(c.data);
  EXPECT_EQ(chosen.kind, c.kind);
  EXPECT_EQ(std::string(chosen.piece), c.piece);
  EXPECT_EQ(std::string(chosen.serviceError), c.serviceError);
  EXPECT_EQ(chosen.finished, c.finished);
}

// An event with members around the content that the reader has no use for. The adjacent literals
// join without a line break into one JSON object. The null "finish_reason" must leave `finished`
// false.
const std::string kFull =
    R"({"id":"chatcmpl-8Zq3","object":"chat.completion.chunk","created":1718000000,)"
    R"("model":"m-2024","system_fingerprint":null,"choices":[{"index":0,"delta":{"role":)"
    R"("assistant","content":"Halo"},"logprobs":null,"finish_reason":null}]})";

// Puts `depth` arrays inside each other in a member that is skipped, before the usual choices:
// nested(2) gives {"x":[[]],"choices":[{"delta":{"content":"dalam"}}]}. The content after the
// arrays proves that the reader came out at the right level.
std::string nested(int depth) {
  return R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + "," +
         chunk(R"("dalam")").substr(1);
}

// Every row here must be decided by the fast path. The text that ends like the event holds the
// event's own closing characters, so its end cannot be found by matching them. The escaped pair
// d83d, de00 is 0x10000 + (0x3D << 10) + 0x200 = U+1F600, the four bytes F0 9F 98 80. The numbers
// belong to skipped members: 1e999 and 18446744073709551616, which is 2^64, only have to fit the
// grammar, not a type.
INSTANTIATE_TEST_SUITE_P(
    UsualShapes, StreamEventCases,
    ::testing::Values(
        Case{"plain", chunk(R"("Halo")"), Kind::kPiece, "Halo", Path::kFast},
        Case{"empty content", chunk(R"("")"), Kind::kNothing, "", Path::kFast},
        Case{"a text that ends like the event", chunk(R"("a\"}}]}")"), Kind::kPiece, "a\"}}]}",
             Path::kFast},
        Case{"full event", kFull, Kind::kPiece, "Halo", Path::kFast},
        Case{"role with empty content",
             R"({"choices":[{"index":0,"delta":{"role":"assistant","content":""}}]})",
             Kind::kNothing, "", Path::kFast},
        Case{"finish",
             R"({"choices":[{"index":0,"delta":{},"logprobs":null,"finish_reason":"stop"}]})",
             Kind::kNothing, "", Path::kFast, "", true},
        Case{"usage without choices",
             R"({"id":"x","choices":[],"usage":{"prompt_tokens":9,"total_tokens":21}})",
             Kind::kNothing, "", Path::kFast},
        Case{"escapes", chunk(R"("a\nb \"q\" \\ \/ \t\b\f\r \u00e9 \ud83d\ude00")"), Kind::kPiece,
             "a\nb \"q\" \\ / \t\b\f\r \xC3\xA9 \xF0\x9F\x98\x80", Path::kFast},
        Case{"escaped NUL", chunk(R"("a\u0000b")"), Kind::kPiece, std::string("a\0b", 3),
             Path::kFast},
        Case{"raw UTF-8 and DEL", chunk("\"caf\xC3\xA9 \xF0\x9F\xA4\x96\x7F\""), Kind::kPiece,
             "caf\xC3\xA9 \xF0\x9F\xA4\x96\x7F", Path::kFast},
        Case{"white space everywhere",
             " {\t\"choices\" : [ { \"delta\" :{ \"content\" : \"x\" } } ] }\r", Kind::kPiece, "x",
             Path::kFast},
        Case{"keys in other letter case", R"({"Choices":[{"DELTA":{"cOnTeNt":"x"}}]})",
             Kind::kPiece, "x", Path::kFast},
        Case{"numbers at the edges of the grammar",
             R"({"a":-0,"b":1e999,"c":-1.5E+3,"d":18446744073709551616,)"
             R"("e":-9223372036854775809,"f":0.0e-0,)" +
                 chunk(R"("x")").substr(1),
             Kind::kPiece, "x", Path::kFast},
        Case{"nested values are skipped",
             R"({"x":{"y":[1,{"z":[]},"s\"\u0041",true,false,null,{}]},)" +
                 chunk(R"("x")").substr(1),
             Kind::kPiece, "x", Path::kFast}),
    test::RowTestName());

// Fixes how repeated keys combine, which the fast path must work out by itself in every row. A
// later text replaces the content, while a later null leaves it. A second "delta" merges into the
// first: {"content":"a"} followed by {"role":"x"} still gives "a". A second "choices" array starts
// the list afresh, so when its first element has an empty delta, the "a" from the first array is
// gone and the event is kNothing.
INSTANTIATE_TEST_SUITE_P(
    Duplicates, StreamEventCases,
    ::testing::Values(Case{"content twice: the last wins", chunk(R"("a","content":"b")"),
                           Kind::kPiece, "b", Path::kFast},
                      Case{"a later null content leaves it", chunk(R"("a","content":null)"),
                           Kind::kPiece, "a", Path::kFast},
                      Case{"delta twice merges",
                           R"({"choices":[{"delta":{"content":"a"},"delta":{"role":"x"}}]})",
                           Kind::kPiece, "a", Path::kFast},
                      Case{"choices twice: a new array replaces the list",
                           R"({"choices":[{"delta":{"content":"a"}}],"choices":[]})",
                           Kind::kNothing, "", Path::kFast},
                      Case{"choices then null keeps the list",
                           R"({"choices":[{"delta":{"content":"a"}}],"choices":null})",
                           Kind::kPiece, "a", Path::kFast},
                      Case{"a second array's first element counts",
                           R"({"choices":[{"delta":{"content":"a"}}],"choices":[{"delta":{}}]})",
                           Kind::kNothing, "", Path::kFast}),
    test::RowTestName());

// One wrong type in the choices fails the whole line, even after a good first choice, so the "a"
// already read must not come out as a piece. The fast path therefore has to look at later choices
// too. Null is not a wrong type: a null first choice still takes the first place, so the "a" of
// the second choice is not used and the event is kNothing.
INSTANTIATE_TEST_SUITE_P(
    WrongTypes, StreamEventCases,
    ::testing::Values(
        Case{"a later choice's content is a number",
             R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":5}}]})", Kind::kFailure,
             "", Path::kFast},
        Case{"a later choice is a number", R"({"choices":[{"delta":{"content":"a"}},5]})",
             Kind::kFailure, "", Path::kFast},
        Case{"a later choice is an array", R"({"choices":[{"delta":{"content":"a"}},[]]})",
             Kind::kFailure, "", Path::kFast},
        Case{"choices an object", R"({"choices":{"delta":{}}})", Kind::kFailure, "", Path::kFast},
        Case{"delta a text", R"({"choices":[{"delta":"x"}]})", Kind::kFailure, "", Path::kFast},
        Case{"content true", chunk("true"), Kind::kFailure, "", Path::kFast},
        Case{"content a fraction", chunk("1.5"), Kind::kFailure, "", Path::kFast},
        Case{"a null choice first", R"({"choices":[null,{"delta":{"content":"a"}}]})",
             Kind::kNothing, "", Path::kFast},
        Case{"null delta and null choices", R"({"choices":[{"delta":null}],"choices":null})",
             Kind::kNothing, "", Path::kFast}),
    test::RowTestName());

// The service's own error is read whatever the choices hold; an "error" without a non-empty
// message is no error, and null is skipped on the fast path.
INSTANTIATE_TEST_SUITE_P(
    ServiceErrors, StreamEventCases,
    ::testing::Values(
        Case{"error alone", R"({"error":{"message":"Overloaded","code":503}})", Kind::kNothing, "",
             Path::kEither, "Overloaded"},
        Case{"content and error",
             R"({"choices":[{"delta":{"content":"a"}}],"error":{"message":"m"}})", Kind::kPiece,
             "a", Path::kEither, "m"},
        Case{"error before wrongly typed choices", R"({"error":{"message":"m"},"choices":5})",
             Kind::kFailure, "", Path::kEither, "m"},
        Case{"wrongly typed choices before the error", R"({"choices":{},"error":{"message":"m"}})",
             Kind::kFailure, "", Path::kEither, "m"},
        Case{"key in capitals", R"({"ERROR":{"Message":"m"}})", Kind::kNothing, "", Path::kEither,
             "m"},
        Case{"error null on the fast path", R"({"error":null,)" + chunk(R"("x")").substr(1),
             Kind::kPiece, "x", Path::kFast},
        Case{"empty message", R"({"error":{"message":""}})", Kind::kNothing, "", Path::kEither},
        Case{"message a number", R"({"error":{"message":1},)" + chunk(R"("x")").substr(1),
             Kind::kPiece, "x", Path::kEither},
        Case{"error a text", R"({"error":"m",)" + chunk(R"("x")").substr(1), Kind::kPiece, "x",
             Path::kEither, "m"},
        Case{"error an empty text", R"({"error":"",)" + chunk(R"("x")").substr(1), Kind::kPiece,
             "x", Path::kEither},
        Case{"error empty", R"({"error":{},)" + chunk(R"("x")").substr(1), Kind::kPiece, "x",
             Path::kEither},
        Case{"a code beside content", R"({"error":{"code":5},)" + chunk(R"("x")").substr(1),
             Kind::kPiece, "x", Path::kEither},
        Case{"a code and a type without content", R"({"error":{"code":5,"type":"t"}})",
             Kind::kNothing, "", Path::kEither, "t, kode 5"},
        Case{"an empty message and a text code", R"({"error":{"message":"","code":"busy"}})",
             Kind::kNothing, "", Path::kEither, "kode busy"},
        Case{"a wrong type and no error decides fast", R"({"x":1,"choices":5,"y":[true]})",
             Kind::kFailure, "", Path::kFast},
        Case{"an error in a choice is no service error",
             R"({"choices":[{"delta":{"content":"a"},"error":{"message":"m"}}]})", Kind::kPiece,
             "a", Path::kFast}),
    test::RowTestName());

// Any choice's finish reason that is a text and not empty says the answer is done; it is read on
// its own, so no value of it changes how the content reads.
INSTANTIATE_TEST_SUITE_P(
    FinishReasons, StreamEventCases,
    ::testing::Values(
        Case{"with content", R"({"choices":[{"delta":{"content":"a"},"finish_reason":"length"}]})",
             Kind::kPiece, "a", Path::kFast, "", true},
        Case{"in a later choice",
             R"({"choices":[{"delta":{"content":"a"}},{"finish_reason":"stop"}]})", Kind::kPiece,
             "a", Path::kFast, "", true},
        Case{"null", R"({"choices":[{"delta":{"content":"a"},"finish_reason":null}]})",
             Kind::kPiece, "a", Path::kFast},
        Case{"empty", R"({"choices":[{"finish_reason":""}]})", Kind::kNothing, "", Path::kFast},
        Case{"escaped", R"({"choices":[{"finish_reason":"s"}]})", Kind::kNothing, "", Path::kFast,
             "", true},
        Case{"a number", R"({"choices":[{"delta":{"content":"a"},"finish_reason":1}]})",
             Kind::kPiece, "a", Path::kFast},
        Case{"then null keeps it", R"({"choices":[{"finish_reason":"stop","finish_reason":null}]})",
             Kind::kNothing, "", Path::kFast, "", true},
        Case{"then empty drops it", R"({"choices":[{"finish_reason":"stop","finish_reason":""}]})",
             Kind::kNothing, "", Path::kFast},
        Case{"a new array replaces the list",
             R"({"choices":[{"finish_reason":"stop"}],"choices":[{"delta":{}}]})", Kind::kNothing,
             "", Path::kFast},
        Case{"in capitals", R"({"Choices":[{"FINISH_REASON":"stop"}]})", Kind::kNothing, "",
             Path::kFast, "", true},
        Case{"beside a wrongly typed choice",
             R"({"choices":[{"delta":{"content":"a"}},5,{"finish_reason":"stop"}]})",
             Kind::kFailure, "", Path::kEither, "", true},
        Case{"outside the choices", R"({"finish_reason":"stop","choices":[]})", Kind::kNothing, "",
             Path::kFast}),
    test::RowTestName());

// The fast path may decline any of these, but may not read them differently. Keys match across
// case folding, so U+017F stands for the last letter of "choices". Each lone surrogate gives one
// U+FFFD: in d800, d83d, de00 the first is lone and the other two form a pair. Invalid UTF-8 gives
// one for each byte: F0 9F before a blank gives two, and C0 AF ED A0 80 gives five.
INSTANTIATE_TEST_SUITE_P(
    KeysAndText, StreamEventCases,
    ::testing::Values(
        Case{"escaped key", R"({"ch\u006fices":[{"delta":{"content":"x"}}]})", Kind::kPiece, "x",
             Path::kEither},
        Case{"U+017F folds to s", "{\"choice\xC5\xBF\":[{\"delta\":{\"content\":\"x\"}}]}",
             Kind::kPiece, "x", Path::kEither},
        Case{"escaped U+017F folds to s", R"({"choice\u017f":[{"delta":{"content":"x"}}]})",
             Kind::kPiece, "x", Path::kEither},
        Case{"U+212A matches no key here", "{\"\xE2\x84\xAA\":1," + chunk(R"("x")").substr(1),
             Kind::kPiece, "x", Path::kEither},
        Case{"lone high surrogate", chunk(R"("a\ud800b")"), Kind::kPiece, "a" + kR + "b",
             Path::kEither},
        Case{"lone low surrogate", chunk(R"("\udc00")"), Kind::kPiece, kR, Path::kEither},
        Case{"high, then a pair", chunk(R"("\ud800\ud83d\ude00")"), Kind::kPiece,
             kR + "\xF0\x9F\x98\x80", Path::kEither},
        Case{"pair reversed", chunk(R"("\ude00\ud83d")"), Kind::kPiece, kR + kR, Path::kEither},
        Case{"4-byte sequence cut after 2 bytes", chunk("\"a\xF0\x9F b\""), Kind::kPiece,
             "a" + kR + kR + " b", Path::kEither},
        Case{"4-byte sequence cut after 3 bytes", chunk("\"\xF0\x9F\x98\""), Kind::kPiece,
             kR + kR + kR, Path::kEither},
        Case{"overlong and encoded surrogate", chunk("\"\xC0\xAF\xED\xA0\x80\""), Kind::kPiece,
             kR + kR + kR + kR + kR, Path::kEither},
        Case{"invalid byte in a skipped value", "{\"x\":\"\xFF\"," + chunk(R"("x")").substr(1),
             Kind::kPiece, "x", Path::kEither},
        Case{"deep nesting, 100 levels", nested(100), Kind::kPiece, "dalam", Path::kEither},
        Case{"deep nesting, 10,000 levels", nested(10000), Kind::kPiece, "dalam", Path::kEither}),
    test::RowTestName());

// What the fast path skips without decoding it is still checked as the general reader reads it.
INSTANTIATE_TEST_SUITE_P(
    SkippedText, StreamEventCases,
    ::testing::Values(
        Case{"raw control character in a skipped member",
             "{\"x\":\"a\x01\"," + chunk(R"("x")").substr(1), Kind::kFailure, "", Path::kEither},
        Case{"raw control character in a later choice's content",
             "{\"choices\":[{\"delta\":{\"content\":\"a\"}},{\"delta\":{\"content\":\"\x1f\"}}]}",
             Kind::kFailure, "", Path::kEither},
        Case{"two low surrogates", chunk(R"("\udc00\udc00")"), Kind::kPiece, kR + kR,
             Path::kEither}),
    test::RowTestName());

// The line must be exactly one JSON value: a complete event followed by a NUL, a word or a second
// value fails as a whole, and text cut off midway gives no partial piece. Valid JSON of another
// type fails too, except null, which reads as kNothing like the empty object. The end marker with
// stray blanks gets no special treatment here: it is read as data and fails. Only the empty object
// has to be decided by the fast path.
INSTANTIATE_TEST_SUITE_P(
    NoJson, StreamEventCases,
    ::testing::Values(
        Case{"raw NUL in the content", chunk(std::string("\"a\0b\"", 5)), Kind::kFailure, "",
             Path::kEither},
        Case{"NUL after the value", chunk(R"("a")") + std::string(1, '\0'), Kind::kFailure, "",
             Path::kEither},
        Case{"raw control character", chunk("\"a\x01\""), Kind::kFailure, "", Path::kEither},
        Case{"byte-order mark", "\xEF\xBB\xBF" + chunk(R"("a")"), Kind::kFailure, "",
             Path::kEither},
        Case{"text after the value", chunk(R"("a")") + " x", Kind::kFailure, "", Path::kEither},
        Case{"a second value", chunk(R"("a")") + "{}", Kind::kFailure, "", Path::kEither},
        Case{"the end of the event twice", chunk(R"("a")") + R"("}}]})", Kind::kFailure, "",
             Path::kEither},
        Case{"cut short", R"({"choices":[{"delta":{"content":"cut)", Kind::kFailure, "",
             Path::kEither},
        Case{"trailing comma", R"({"choices":[],})", Kind::kFailure, "", Path::kEither},
        Case{"invalid escape", chunk(R"("\x")"), Kind::kFailure, "", Path::kEither},
        Case{"short unicode escape", chunk(R"("\u12")"), Kind::kFailure, "", Path::kEither},
        Case{"leading zero", R"({"a":01,"choices":[]})", Kind::kFailure, "", Path::kEither},
        Case{"fraction without digits", R"({"a":1.,"choices":[]})", Kind::kFailure, "",
             Path::kEither},
        Case{"minus alone", R"({"a":-,"choices":[]})", Kind::kFailure, "", Path::kEither},
        Case{"plus sign", R"({"a":+1,"choices":[]})", Kind::kFailure, "", Path::kEither},
        Case{"exponent without digits", R"({"a":1e,"choices":[]})", Kind::kFailure, "",
             Path::kEither},
        Case{"broken literal", R"({"a":tru,"choices":[]})", Kind::kFailure, "", Path::kEither},
        Case{"broken null as choices", R"({"choices":nul})", Kind::kFailure, "", Path::kEither},
        Case{"empty", "", Kind::kFailure, "", Path::kEither},
        Case{"top-level null", "null", Kind::kNothing, "", Path::kEither},
        Case{"empty object", "{}", Kind::kNothing, "", Path::kFast},
        Case{"top-level array", "[]", Kind::kFailure, "", Path::kEither},
        Case{"top-level text", R"("x")", Kind::kFailure, "", Path::kEither},
        Case{"marker with two blanks", " [DONE]", Kind::kFailure, "", Path::kEither},
        Case{"marker with a blank after it", "[DONE] ", Kind::kFailure, "", Path::kEither}),
    test::RowTestName());

}  // namespace
}  // namespace ruvo::client
