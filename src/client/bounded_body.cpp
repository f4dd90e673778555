#include "client/bounded_body.h"

#include <new>

namespace ruvo::client {

bool BoundedBody::append(std::string_view bytes) {
  const std::size_t room = kLimit - bytes_.size();
  try {
    bytes_.append(bytes.substr(0, room));
  } catch (const std::bad_alloc&) {
    return false;  // the body keeps what it had, like a read that failed here
  }
  return bytes.size() <= room;
}

}  // namespace ruvo::client
