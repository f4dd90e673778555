// libFuzzer target for the answer stream: any body, cut anywhere (the first byte picks where),
// must give the same pieces, the same text and the same stop, and reading only to print must hand
// on the same pieces while keeping no text.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/answer_stream.h"

namespace {

struct Read {
  std::vector<std::string> pieces;
  std::string text;
  bool stopped = false;
  bool operator==(const Read&) const = default;
};

Read read(std::string_view body, std::size_t cut, bool keepText) {
  Read r;
  ruvo::client::AnswerStream answer([&](std::string_view piece) { r.pieces.emplace_back(piece); },
                                    keepText);
  bool more = answer.feed(body.substr(0, cut));
  if (more) more = answer.feed(body.substr(cut));
  r.stopped = !more;
  answer.finish();
  r.text = answer.takeText();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Read whole = read(body, body.size(), true);
  const Read cut = read(body, data[0] % (body.size() + 1), true);
  if (!(whole == cut)) std::abort();
  std::string joined;
  for (const std::string& piece : whole.pieces) {
    if (piece.empty()) std::abort();  // an empty content is never a piece
    joined += piece;
  }
  if (joined != whole.text) std::abort();
  const Read printOnly = read(body, data[0] % (body.size() + 1), false);
  if (printOnly.pieces != whole.pieces || !printOnly.text.empty()) std::abort();
  return 0;
}
