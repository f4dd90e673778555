#pragma once
// The settings file on disk: where it really is (links followed), whether it can be trusted,
// reading it with a size bound, and replacing it atomically. The file holds the API key and the
// address the key is sent to, so a file or folder that another user can change is never used: they
// could plant their own base address and receive the key.

#include <cstddef>
#include <string>

namespace ruvo::settings_file {

struct Location {
  bool ok = false;
  std::string target;  ///< the path the bytes live at, after following links
  bool exists = false;
  std::string cause;  ///< "<step>: <cause>", when !ok
};

/// Follows `path` through its links. Every folder on the way (the one holding the path and the one
/// holding each link's target) must be trusted: owned by the current user or by root, and not
/// writable by others. The final entry must be missing or a trusted regular file.
Location locate(const std::string& path);

/// Reads the trusted regular file `target` (a link there now is refused), unless it is larger
/// than `limit` bytes. False when it cannot be read, is not trusted or is too large.
bool readBounded(const std::string& target, std::size_t limit, std::string& bytes);

/// Removes what an interrupted save left in `folder`: files named like our temporary files and
/// owned by the current user.
void removeLeftovers(const std::string& folder);

/// Replaces `target` by a file holding `bytes`, mode 0600: written to a temporary file in the same
/// folder, flushed to disk, renamed over `target`. On failure `target` is untouched, the temporary
/// file is gone and `cause` says "<step>: <cause>".
bool replace(const std::string& target, const std::string& bytes, std::string& cause);

/// The folder part of `path` ("." when it has none).
std::string folderOf(const std::string& path);

}  // namespace ruvo::settings_file
