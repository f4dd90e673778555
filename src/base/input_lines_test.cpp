/*
 * Runs InputLines over scripted reads, so a test decides where the input is cut, when it ends or
 * fails, and can count the reads. Most cases collect lines until next() gives false and compare
 * the whole list.
 */
#include "base/input_lines.h"

#include <gtest/gtest.h>

#include <vector>

namespace ruvo::lines {
namespace {

// A scripted input: each entry is what one read returns; -1 entries are read failures.
struct ScriptedInput {
  std::vector<std::string> reads;
  bool failAtEnd = false;
  std::size_t next = 0;
  int calls = 0;

  long operator()(char* buffer, std::size_t size) {
    ++calls;
    if (next == reads.size()) return failAtEnd ? -1 : 0;
    std::string& piece = reads[next];
    // An entry longer than the buffer is spread over several calls; the script moves on once it is
    // used up.
    const std::size_t n = std::min(size, piece.size());
    piece.copy(buffer, n);
    piece.erase(0, n);
    if (piece.empty()) ++next;
    return static_cast<long>(n);
  }
};

std::vector<std::string> allLines(ScriptedInput& input, std::size_t limit = kLineLimit) {
  // Captured by reference, so the caller's script advances and its call count stays readable.
  InputLines lines([&](char* b, std::size_t n) { return input(b, n); }, limit);
  std::vector<std::string> out;
  for (std::string line; lines.next(line);) out.push_back(line);
  return out;
}

TEST(InputLines, HandsOnLinesOneAtATimeAcrossReads) {
  ScriptedInput pasted{{"satu\r\ndua\n\ntiga"}};
  EXPECT_EQ(allLines(pasted), (std::vector<std::string>{"satu", "dua", "", "tiga"}));

  // The CR ends one read and its LF starts the next, yet the CR must still be dropped.
  ScriptedInput trickle{{"sa", "tu\r", "\n", "d", "ua\n"}};
  EXPECT_EQ(allLines(trickle), (std::vector<std::string>{"satu", "dua"}));

  ScriptedInput failing{{"a\nunfinished"}, true};
  EXPECT_EQ(allLines(failing), (std::vector<std::string>{"a", "unfinished"}));

  ScriptedInput empty{{}};
  EXPECT_TRUE(allLines(empty).empty());
}

TEST(InputLines, TakesNoMoreInputThanTheNextLineNeeds) {
  ScriptedInput input{{"a\n", "b\n"}};
  InputLines lines([&](char* b, std::size_t n) { return input(b, n); });
  std::string line;
  ASSERT_TRUE(lines.next(line));
  EXPECT_EQ(input.calls, 1);  // the second line is not read before it is asked for
  ASSERT_TRUE(lines.next(line));
  EXPECT_EQ(line, "b");
  EXPECT_FALSE(lines.next(line));
  // Asking again after the end must give false again.
  EXPECT_FALSE(lines.next(line));
}

TEST(InputLines, ALineTooLongEndsTheInput) {
  ScriptedInput input{{"ok\n", std::string(10, 'x') + "\n", "after\n"}};
  EXPECT_EQ(allLines(input, 8), std::vector<std::string>{"ok"});
  // With a limit of 8, eight bytes already do not fit, even with no LF after them.
  ScriptedInput lastLine{{"ok\n" + std::string(8, 'x')}};
  EXPECT_EQ(allLines(lastLine, 8), std::vector<std::string>{"ok"});
}

}  // namespace
}  // namespace ruvo::lines
