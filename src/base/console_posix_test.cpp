// How the answer's pieces are cut into writes, seen at standard output: a socket that keeps each
// write a message of its own stands in for it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/console.h"

namespace ruvo::console {
namespace {

// Standard output redirected, while it lives, to one end of a SOCK_SEQPACKET pair.
class StdoutWrites {
 public:
  StdoutWrites() {
    std::fflush(stdout);
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends_) != 0) return;
    // A full socket drops a write instead of blocking: the test sees it missing and fails.
    ::fcntl(ends_[1], F_SETFL, O_NONBLOCK);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(ends_[1], STDOUT_FILENO);
  }
  ~StdoutWrites() { stop(); }
  StdoutWrites(const StdoutWrites&) = delete;
  StdoutWrites& operator=(const StdoutWrites&) = delete;

  bool ok() const { return saved_ >= 0; }

  /// Gives standard output back and returns the writes made to it, one string each.
  std::vector<std::string> stop() {
    std::vector<std::string> writes;
    if (saved_ < 0) return writes;
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    ::close(ends_[1]);
    saved_ = -1;
    // With every writing end closed, the read after the last message sees the end.
    std::string buffer(1 << 20, '\0');
    ssize_t n = 0;
    while ((n = ::recv(ends_[0], buffer.data(), buffer.size(), 0)) > 0) {
      writes.push_back(buffer.substr(0, static_cast<std::size_t>(n)));
    }
    ::close(ends_[0]);
    return writes;
  }

 private:
  int ends_[2] = {-1, -1};
  int saved_ = -1;
};

TEST(ConsoleShownPieces, AWriteHoldsAtMostTheCapUnlessOnePieceIsLarger) {
  constexpr std::size_t kCap = ShownPieces::kFlushAt;
  const struct {
    const char* name;
    std::vector<std::size_t> pieces;
    std::vector<std::size_t> writes;
  } cases[] = {
      {"pieces that fit together", {100, 200, 300}, {600}},
      {"the next piece would overflow the cap", {kCap - 10, 11, 5}, {kCap - 10, 16}},
      {"pieces that fill it exactly", {kCap - 10, 10, 1}, {kCap, 1}},
      {"a piece larger than the cap", {10, kCap + 1, 10}, {10, kCap + 1, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sent;
    StdoutWrites capture;
    ASSERT_TRUE(capture.ok());
    {
      ShownPieces pieces;
      for (std::size_t size : c.pieces) {
        const std::string piece(size, static_cast<char>('a' + sent.size() % 26));
        pieces.add(piece);
        sent += piece;
      }
      pieces.flush();
    }
    const std::vector<std::string> writes = capture.stop();
    std::vector<std::size_t> sizes;
    std::string received;
    for (const std::string& write : writes) {
      sizes.push_back(write.size());
      received += write;
    }
    EXPECT_EQ(sizes, c.writes);
    EXPECT_EQ(received, sent);
  }
}

}  // namespace
}  // namespace ruvo::console
