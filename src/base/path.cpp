#include "base/path.h"

#include <vector>

#include "base/ascii.h"

namespace ruvo::path {
namespace {

bool isSeparator(char c, Style style) {
  return c == '/' || (style == Style::kWindows && c == '\\');
}

char separator(Style style) { return style == Style::kWindows ? '\\' : '/'; }

// Length of the volume at the front: "C:", or "\\server\share" (either separator); 0 for none.
std::size_t volumeLength(std::string_view path, Style style) {
  if (style != Style::kWindows) return 0;
  if (path.size() >= 2 && path[1] == ':' && ascii::isLetter(path[0])) return 2;
  if (path.size() < 5 || !isSeparator(path[0], style) || !isSeparator(path[1], style) ||
      isSeparator(path[2], style) || path[2] == '.' || path[2] == '?') {
    return 0;
  }
  std::size_t i = 3;
  while (i < path.size() && !isSeparator(path[i], style)) ++i;  // the server
  if (i + 1 >= path.size() || isSeparator(path[i + 1], style)) return 0;
  ++i;
  while (i < path.size() && !isSeparator(path[i], style)) ++i;  // the share
  return i;
}

// "\\?\" and "\\.\" paths go to the system exactly as written: it neither cleans them nor reads
// "/" as a separator in them. Their volume is "\\?\C:", "\\?\UNC\server\share" or the first
// element after the prefix ("\\.\PIPE", "\\?\Volume{...}").
bool isVerbatim(std::string_view path, Style style) {
  return style == Style::kWindows && path.size() >= 4 && path[0] == '\\' && path[1] == '\\' &&
         (path[2] == '?' || path[2] == '.') && path[3] == '\\';
}

std::size_t verbatimVolumeLength(std::string_view path) {
  std::size_t elements = 1;
  if (path.size() >= 6 && path[5] == ':' && ascii::isLetter(path[4])) return 6;
  if (path.size() >= 8 && ascii::toLower(path.substr(4, 4)) == "unc\\") elements = 3;
  std::size_t i = 4;
  for (; elements > 0; --elements) {
    while (i < path.size() && path[i] != '\\') ++i;
    if (elements > 1 && i < path.size()) ++i;
  }
  return i;
}

std::string withSeparators(std::string_view text, Style style) {
  std::string out(text);
  for (char& c : out) {
    if (isSeparator(c, style)) c = separator(style);
  }
  return out;
}

std::vector<std::string_view> cleanElements(std::string_view rest, bool rooted, Style style) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !isSeparator(rest[end], style)) ++end;
    const std::string_view part = rest.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (rooted) continue;  // nothing is above the root
    }
    parts.push_back(part);
  }
  return parts;
}

}  // namespace

std::string clean(std::string_view path, Style style) {
  if (isVerbatim(path, style)) return std::string(path);
  const std::size_t volume = volumeLength(path, style);
  std::string out = withSeparators(path.substr(0, volume), style);
  const std::string_view rest = path.substr(volume);
  const bool unc = volume > 2;
  if (rest.empty()) return unc ? out : out + ".";
  const bool rooted = isSeparator(rest[0], style);
  if (rooted) out += separator(style);
  const std::vector<std::string_view> parts = cleanElements(rest, rooted, style);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator(style);
    out += parts[i];
  }
  if (parts.empty() && !rooted) out += '.';
  return out;
}

std::string join(std::string_view dir, std::string_view name, Style style) {
  if (dir.empty()) return clean(name, style);
  if (isVerbatim(dir, style)) {
    std::string joined(dir);
    if (joined.back() != '\\') joined += '\\';
    return joined + clean(name, style);
  }
  std::string joined(dir);
  // "C:" joined with "x" is "C:x", relative to that drive's current folder, not "C:\x".
  if (!(volumeLength(dir, style) == 2 && dir.size() == 2)) joined += separator(style);
  joined += name;
  return clean(joined, style);
}

std::string folderOf(std::string_view path, Style style) {
  if (isVerbatim(path, style)) {
    const std::size_t volume = verbatimVolumeLength(path);
    std::size_t last = path.rfind('\\');
    if (last == std::string_view::npos || last < volume) return std::string(path.substr(0, volume));
    // The root of a volume keeps its separator: "\\?\C:\".
    return std::string(path.substr(0, last == volume ? last + 1 : last));
  }
  const std::size_t volume = volumeLength(path, style);
  std::size_t last = path.size();
  while (last > volume && !isSeparator(path[last - 1], style)) --last;
  return clean(path.substr(0, last), style);
}

}  // namespace ruvo::path
