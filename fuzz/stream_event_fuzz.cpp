// Differential libFuzzer target: the fast path for stream event lines against the general reader.
// Wherever the fast path decides a line, its outcome (the piece, nothing, or failure, and the
// service's error) must be the general reader's; a mismatch aborts with the line in hex.
//
// The input is not used as the line itself: it drives a generator that writes event lines the way
// services do, with rare twists (keys in other letter case or escaped, U+017F and U+212A,
// duplicates, nulls and wrong types, the service's error member, escapes and surrogates, invalid
// UTF-8, control bytes, odd numbers, white space, cut or padded lines), so most inputs are of the
// usual shape and really take the fast path. At exit it prints how many lines it read and how many
// of them the fast path decided.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/stream_event.h"

namespace {

std::uint64_t linesRead = 0;
std::uint64_t decidedFast[3] = {};  // by outcome: piece, nothing, failure

// The fuzzer's bytes as a source of choices. Once they run out every choice is 0: the usual one.
class Source {
 public:
  Source(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::size_t pick(std::size_t n) { return byte() % n; }
  /// True in about `percent` of the cases; never once the bytes have run out.
  bool rare(unsigned percent) { return byte() % 100 >= 100 - percent; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

template <std::size_t N>
std::string_view oneOf(Source& src, const std::string_view (&options)[N]) {
  return options[src.pick(N)];
}

std::string space(Source& src) {
  static constexpr std::string_view kSpaces[] = {" ", "\t", "\r", "  ", "\n", " \r\t"};
  return src.rare(10) ? std::string(oneOf(src, kSpaces)) : std::string();
}

// A key as written, mostly exactly as named, sometimes in another letter case, escaped, or with
// a character that folds onto a letter of it.
std::string key(Source& src, std::string_view name) {
  std::string k(name);
  if (src.rare(6) && !k.empty()) {
    const std::size_t at = src.pick(k.size());
    switch (src.pick(7)) {
      case 0:
        if (k[at] >= 'a' && k[at] <= 'z') k[at] = static_cast<char>(k[at] - 'a' + 'A');
        break;
      case 1: {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(k[at]));
        k.replace(at, 1, escape);
        break;
      }
      case 2:
        if (k[at] == 's') k.replace(at, 1, src.rare(50) ? "\\u017f" : "\xC5\xBF");
        break;
      case 3:
        k.insert(at, "\xE2\x84\xAA");  // U+212A, which folds to k
        break;
      case 4:
        k.erase(at, 1);
        break;
      case 5:
        k.insert(at, 1, static_cast<char>(src.byte()));
        break;
      default:
        for (char& c : k) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
  }
  return space(src) + "\"" + k + "\"" + space(src) + ":" + space(src);
}

std::string text(Source& src) {
  static constexpr std::string_view kPlain[] = {"Halo", " dunia", "abc def ", "0123456789abcdef",
                                                ", ya", "."};
  static constexpr std::string_view kRare[] = {"\\n",
                                               "\\\"",
                                               "\\\\",
                                               "\\/",
                                               "\\t",
                                               "\\b\\f\\r",
                                               "\\u00e9",
                                               "\\u0000",
                                               "\\ud83d\\ude00",
                                               "\\ud800",
                                               "\\udc00",
                                               "\\uDBFF\\uDFFF",
                                               "\\ud800\\u0041",
                                               "\\u12",
                                               "\\x",
                                               "\\",
                                               "\xC3\xA9",
                                               "\xF0\x9F\xA4\x96",
                                               "\xF0\x9F",
                                               "\xF0\x9F\x98",
                                               "\xFF",
                                               "\x80",
                                               "\xC0\xAF",
                                               "\xED\xA0\x80",
                                               "\xF4\x90\x80\x80",
                                               "\x01",
                                               std::string_view("\0", 1),
                                               "\x7F",
                                               "\x1B[2J",
                                               "\xC2\x9B",
                                               "\xEF\xBB\xBF"};
  std::string t = "\"";
  for (std::size_t n = src.rare(10) ? 0 : 1 + src.pick(4); n > 0; --n) {
    t += src.rare(15) ? oneOf(src, kRare) : oneOf(src, kPlain);
  }
  return src.rare(2) ? t : t + "\"";  // now and then never closed
}

std::string number(Source& src) {
  static constexpr std::string_view kNumbers[] = {"0",       "1718000000",
                                                  "-0",      "1e999",
                                                  "-1.5E+3", "18446744073709551616",
                                                  "0.0e-0",  "-9223372036854775809",
                                                  "01",      "1.",
                                                  "-",       "+1",
                                                  ".5",      "1e",
                                                  "0x1",     "1e+",
                                                  "--1"};
  return std::string(src.rare(15) ? oneOf(src, kNumbers) : kNumbers[src.pick(2)]);
}

std::string literal(Source& src) {
  static constexpr std::string_view kLiterals[] = {"null", "true",  "false", "nul",
                                                   "tru",  "nulll", "True",  "NaN"};
  return std::string(src.rare(10) ? oneOf(src, kLiterals) : kLiterals[src.pick(3)]);
}

std::string anyValue(Source& src, int depth);

std::string object(Source& src, int depth) {
  static constexpr std::string_view kKeys[] = {"id", "x", "", "choices", "delta", "content", "a"};
  std::string o = "{";
  for (std::size_t n = src.pick(4), i = 0; i < n; ++i) {
    if (i > 0) o += ",";
    o += key(src, oneOf(src, kKeys)) + anyValue(src, depth + 1);
  }
  return o + space(src) + "}";
}

std::string array(Source& src, int depth) {
  std::string a = "[";
  for (std::size_t n = src.pick(4), i = 0; i < n; ++i) {
    if (i > 0) a += ",";
    a += anyValue(src, depth + 1);
  }
  return a + space(src) + "]";
}

std::string anyValue(Source& src, int depth) {
  std::string v = space(src);
  if (src.rare(3)) {  // now and then nesting deeper than the fast path follows
    const std::size_t n = 20 + src.pick(30);
    return v + std::string(n, '[') + std::string(n, ']');
  }
  switch (depth > 4 ? src.pick(3) : src.pick(5)) {
    case 0:
      return v + text(src);
    case 1:
      return v + number(src);
    case 2:
      return v + literal(src);
    case 3:
      return v + object(src, depth);
    default:
      return v + array(src, depth);
  }
}

// A field's value: mostly the kind it takes, sometimes null, now and then anything at all.
template <class Make>
std::string field(Source& src, Make make) {
  if (src.rare(8)) return space(src) + "null";
  if (src.rare(6)) return anyValue(src, 3);
  return space(src) + make();
}

std::string members(Source& src, std::string_view open, std::string_view close,
                    std::initializer_list<std::string> items) {
  std::string out(open);
  bool first = true;
  for (const std::string& item : items) {
    if (item.empty()) continue;
    if (!first) out += ",";
    out += item;
    first = false;
  }
  return out + space(src) + std::string(close);
}

std::string delta(Source& src) {
  return members(src, "{", "}",
                 {src.rare(50) ? key(src, "role") + "\"assistant\"" : "",
                  src.rare(15) ? "" : key(src, "content") + field(src, [&] { return text(src); }),
                  src.rare(5) ? key(src, "content") + field(src, [&] { return text(src); }) : ""});
}

// Mostly a reason or null, now and then empty, escaped, or of another type.
std::string finishReason(Source& src) {
  if (src.rare(6)) return "\"\"";
  if (src.rare(6)) return "\"\\u0073top\"";
  if (src.rare(8)) return anyValue(src, 2);
  return src.rare(2) ? "\"stop\"" : "null";
}

std::string choice(Source& src) {
  return members(src, "{", "}",
                 {src.rare(50) ? key(src, "index") + number(src) : "",
                  src.rare(10) ? "" : key(src, "delta") + field(src, [&] { return delta(src); }),
                  src.rare(50) ? key(src, "logprobs") + "null" : "",
                  src.rare(20) ? key(src, "finish_reason") + finishReason(src) : "",
                  src.rare(5) ? key(src, "delta") + field(src, [&] { return delta(src); }) : ""});
}

std::string choices(Source& src) {
  std::string list = "[";
  const std::size_t n = src.rare(15) ? src.pick(4) : 1;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) list += ",";
    list += field(src, [&] { return choice(src); });
  }
  return list + space(src) + "]";
}

// The service's own error, mostly as services send it, at times with a message that is no text,
// empty, or an "error" that is no object.
std::string error(Source& src) {
  const std::string message =
      members(src, "{", "}",
              {src.rare(50) ? key(src, "code") + number(src) : "",
               src.rare(10) ? "" : key(src, "message") + field(src, [&] { return text(src); })});
  return key(src, "error") + field(src, [&] { return message; });
}

std::string event(Source& src) {
  const bool full = src.rare(50);
  std::string e =
      members(src, space(src) + "{", "}",
              {full ? key(src, "id") + "\"chatcmpl-8Zq3\"" : "",
               full ? key(src, "object") + "\"chat.completion.chunk\"" : "",
               full ? key(src, "created") + number(src) : "",
               src.rare(10) ? key(src, "x") + anyValue(src, 1) : "",
               src.rare(5) ? "" : key(src, "choices") + field(src, [&] { return choices(src); }),
               src.rare(5) ? key(src, "choices") + field(src, [&] { return choices(src); }) : "",
               full && src.rare(30) ? key(src, "usage") + object(src, 1) : "",
               src.rare(8) ? error(src) : ""});
  e += space(src);
  if (src.rare(5)) {  // cut short, a stray byte, or something after the value
    switch (src.pick(4)) {
      case 0:
        e.resize(src.pick(e.size() + 1));
        break;
      case 1:
        e.insert(src.pick(e.size() + 1), 1, static_cast<char>(src.byte()));
        break;
      case 2:
        e.insert(0, "\xEF\xBB\xBF");
        break;
      default:
        e += src.rare(50) ? "{}" : " x";
    }
  }
  return e;
}

void printCounts() {
  const std::uint64_t fast = decidedFast[0] + decidedFast[1] + decidedFast[2];
  std::fprintf(
      stderr,
      "stream_event_fuzz: %llu lines read, %llu decided by the fast path (%.1f%%): "
      "%llu pieces, %llu with nothing, %llu failures\n",
      static_cast<unsigned long long>(linesRead), static_cast<unsigned long long>(fast),
      linesRead > 0 ? 100.0 * static_cast<double>(fast) / static_cast<double>(linesRead) : 0.0,
      static_cast<unsigned long long>(decidedFast[0]),
      static_cast<unsigned long long>(decidedFast[1]),
      static_cast<unsigned long long>(decidedFast[2]));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit(printCounts);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Source src(data, size);
  const std::string line = event(src);

  ruvo::client::StreamEventReader fastReader, generalReader;
  const std::optional<ruvo::client::StreamEvent> fast = fastReader.readFast(line);
  const ruvo::client::StreamEvent general = generalReader.readGeneral(line);
  ++linesRead;
  if (!fast) return 0;
  ++decidedFast[static_cast<int>(fast->kind)];
  if (fast->kind != general.kind || fast->piece != general.piece ||
      fast->serviceError != general.serviceError || fast->finished != general.finished) {
    std::fprintf(stderr, "fast path and general reader differ on:\n");
    for (unsigned char c : line) std::fprintf(stderr, "%02x", c);
    std::fprintf(stderr, "\nfast %d \"%.*s\", general %d \"%.*s\"\n", static_cast<int>(fast->kind),
                 static_cast<int>(fast->piece.size()), fast->piece.data(),
                 static_cast<int>(general.kind), static_cast<int>(general.piece.size()),
                 general.piece.data());
    std::abort();
  }
  return 0;
}
