#pragma once
// Gzip compression for tests: replies sent with "Content-Encoding: gzip" and the decoder's input.
// Apart from the fake service, so the decoder's test builds where there are no POSIX sockets.

#include <string>
#include <string_view>

namespace ruvo::test {

/// `bytes` compressed in the gzip format.
std::string gzipCompress(std::string_view bytes);

}  // namespace ruvo::test
