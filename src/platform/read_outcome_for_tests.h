#pragma once
// For the file tests of both systems: what a bounded read found, as one comparable text.

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace ruvo::platform {

/// What a read of `file` found: "read <bytes>", "missing", "too large" or the cause.
inline std::string readOf(const std::string& file, std::size_t limit) {
  std::string bytes;
  const ReadResult read = readFileBounded(file, limit, bytes);
  switch (read.status) {
    case ReadResult::kRead:
      return "read " + bytes;
    case ReadResult::kMissing:
      return "missing";
    case ReadResult::kTooLarge:
      return "too large";
    case ReadResult::kFailed:
      break;
  }
  return read.cause;
}

}  // namespace ruvo::platform
