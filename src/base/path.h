#pragma once
// Paths as text: joining and lexical cleaning with the platform's separator. Pure (no file system
// access), and both separator styles are available everywhere so each is tested on every system.
//
// Windows style: "\" and "/" both separate, "\" is written; a volume (a drive "C:" or a UNC share
// "\\server\share") stays at the front and ".." never climbs above it. A "\\?\" or "\\.\" path
// (a long-path or device form of USERPROFILE) is the system's to read exactly as written: it is
// never cleaned, and a name joined to it is added with one "\".

#include <string>
#include <string_view>

namespace ruvo::path {

enum class Style { kPosix, kWindows };

#ifdef _WIN32
inline constexpr Style kNative = Style::kWindows;
#else
inline constexpr Style kNative = Style::kPosix;
#endif

/// The shortest equivalent path: no empty or "." elements, ".." resolved where it can be, no
/// trailing separator (except a root's), the style's separator throughout. "" becomes ".".
std::string clean(std::string_view path, Style style = kNative);

/// `dir` and `name` joined with one separator and cleaned. An empty `dir` drops out.
std::string join(std::string_view dir, std::string_view name, Style style = kNative);

/// The folder holding `path`: all but its last element, cleaned ("." when there is none).
std::string folderOf(std::string_view path, Style style = kNative);

}  // namespace ruvo::path
