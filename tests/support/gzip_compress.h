#pragma once
// Gzip compression for tests: replies sent with "Content-Encoding: gzip" and the decoder's input.
// Apart from the fake service, so the decoder's test builds where there are no POSIX sockets.

#include <string>
#include <string_view>
#include <vector>

namespace ruvo::test {

/// A gzip member's header with no name, time or flags: raw deflate data follows it.
inline constexpr std::string_view kGzipHeader{"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10};

/// `bytes` compressed in the gzip format.
std::string gzipCompress(std::string_view bytes);

/// `bytes` as raw deflate data at the best compression, in a piece of its own: not `last`, it
/// refers to nothing before it and ends on a byte boundary, so copies of it can follow each other;
/// `last`, it ends the stream. "" on failure.
std::string deflatePiece(std::string_view bytes, bool last);

/// `parts` as one gzip stream, cut so that each part can be decoded as soon as its own bytes have
/// arrived: the header with the first part, each part ending on a flush, the last one with the end
/// of the stream and the trailer. Empty on failure.
std::vector<std::string> gzipInParts(const std::vector<std::string>& parts);

}  // namespace ruvo::test
