#pragma once
// A reply body that is kept whole, to be decoded or printed (the token reply, a refused chat
// request). A hostile server can send any amount (a small gzip reply can inflate to gigabytes), so
// only the first 4 MiB are kept: after that the body counts as ended, as when the connection
// drops, and what arrived is the body.

#include <cstddef>
#include <string>
#include <string_view>

namespace ruvo::client {

class BoundedBody {
 public:
  static constexpr std::size_t kLimit = 4 * 1024 * 1024;

  /// Keeps what still fits. False once the body is full or memory ran out: reading should stop.
  bool append(std::string_view bytes);
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace ruvo::client
