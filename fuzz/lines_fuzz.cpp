// libFuzzer target for the line splitter: the first byte picks where the input is cut, and the
// lines must not depend on it.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/lines.h"

namespace {

std::vector<std::string> split(std::string_view input, std::size_t cut, bool& tooLong) {
  ruvo::lines::LineSplitter splitter(64);
  std::vector<std::string> lines;
  std::string_view line;
  tooLong = false;
  // A cut of 0 makes the first piece empty, so the second feed carries the whole input.
  for (std::string_view piece : {input.substr(0, cut), input.substr(cut)}) {
    splitter.feed(piece);
    for (;;) {
      auto next = splitter.next(line);
      if (next == ruvo::lines::LineSplitter::Next::kLine) {
        // With the limit of 64, the longest line accepted here is 63 bytes.
        if (line.size() >= 64) std::abort();
        lines.emplace_back(line);
        continue;
      }
      if (next == ruvo::lines::LineSplitter::Next::kTooLong) {
        tooLong = true;
        // Lines collected before the overlong one are still returned, so they are compared too.
        return lines;
      }
      break;
    }
  }
  if (splitter.finish(line)) lines.emplace_back(line);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  bool tooLongWhole = false, tooLongCut = false;
  const auto whole = split(input, 0, tooLongWhole);
  // The + 1 lets the cut fall at the very end and avoids a modulo by zero on empty input. With 9
  // input bytes, a first byte of 207 gives 207 % 10 = 7: pieces of 7 and 2 bytes.
  const auto cut = split(input, data[0] % (input.size() + 1), tooLongCut);
  if (whole != cut || tooLongWhole != tooLongCut) std::abort();
  return 0;
}
