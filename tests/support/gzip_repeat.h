#pragma once
// Replies that inflate far beyond their size, for tests of what a hostile server can send.

#include <cstddef>
#include <string>
#include <string_view>

namespace ruvo::test {

/// `unit` repeated to `total` bytes (the last copy cut short), in the gzip format, compressed
/// piece by piece so the whole is never held: a 2 MB reply that inflates to 2 GB.
std::string gzipRepeated(std::string_view unit, std::size_t total);

}  // namespace ruvo::test
