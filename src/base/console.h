#pragma once
// Console output: every print is one write of the whole text to standard output, at once, with no
// buffering; write failures are ignored. Nothing ever goes to standard error.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace ruvo::console {

/// Writes `text` with nothing added.
void print(std::string_view text);

/// Writes `text` followed by one line feed.
void printLine(std::string_view text = {});

/// A value for a placeholder of `printf`: text for %s and %v, an integer for %d.
using Arg = std::variant<std::string_view, std::int64_t>;

/// How %v inserts the description of a failure, which holds outside text (a server's certificate
/// name, a library's words about the peer).
enum class Descriptions { kAsIs, kInert };

/// Fills `format` and returns it: %s and %v insert a text unchanged (%v made inert with kInert, as
/// by inert()), %d an integer in decimal (a minus sign when negative, no grouping, no width).
/// Inserted values are never read as formats; "%%" is a percent sign. A placeholder with no value
/// left, or of the other kind, inserts nothing.
std::string format(std::string_view format, std::initializer_list<Arg> args,
                   Descriptions descriptions = Descriptions::kAsIs);

/// The formatted print: `format` filled, written in one piece, no line end added. On a terminal
/// the %v descriptions are made inert, like the texts that shown() renders.
void printf(std::string_view fmt, std::initializer_list<Arg> args);

/// Text that came from the service, as it may be shown. On a terminal its control characters are
/// made inert (each C0 control but tab, line feed and carriage return, DEL, every C1 control, and
/// each byte that is not valid UTF-8 becomes U+FFFD) so a reply can never drive the terminal. Off a
/// terminal the bytes are returned exactly as received.
std::string shown(std::string_view fromService);

/// Pieces of text from the service that go out together: each is added as shown() gives it, and
/// flush() writes everything added since the last flush in one write. The owner flushes before the
/// program waits for more input (the next receive from the network), so no piece is held back while
/// the program waits; pieces decoded from bytes that arrived together share a write. A write holds
/// at most kFlushAt bytes (unless one piece alone is larger), which bounds the memory held and
/// keeps it one call to a Windows console.
class ShownPieces {
 public:
  static constexpr std::size_t kFlushAt = 16 * 1024;

  ShownPieces() = default;
  ShownPieces(const ShownPieces&) = delete;
  ShownPieces& operator=(const ShownPieces&) = delete;
  /// Writes what is still pending.
  ~ShownPieces() { flush(); }

  void add(std::string_view fromService);
  /// Never throws: a write that cannot be made is dropped, like any failed write.
  void flush() noexcept;

 private:
  std::string pending_;
};

/// `text` with every control character made inert as described for shown(), terminal or not.
std::string inert(std::string_view text);

/// Whether inert() would change anything in `text`.
bool holdsInertBytes(std::string_view text);

}  // namespace ruvo::console
