/*
 * Deflates byte strings in memory through zlib, with a fresh stream for each call, and frames the
 * results as gzip. A whole body gets its header and trailer from zlib, while gzipInParts deflates
 * its parts separately as raw data and adds both itself, so that a single gzip member spans all
 * the strings it returns.
 */
#include "gzip_compress.h"

#include <zlib.h>

#include <cstdint>

namespace ruvo::test {
namespace {

// `bytes` deflated in one call. `windowBits` as zlib takes them: 15 + 16 selects the gzip wrapper,
// -15 raw deflate without one.
std::string deflateOnce(std::string_view bytes, int level, int windowBits, int memLevel,
                        int flush) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, windowBits, memLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
    return {};
  }
  // The bound is for a finished stream; a flush marker takes a few bytes more.
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, flush);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // A finished stream must report Z_STREAM_END, a flushed one Z_OK; anything else becomes the
  // empty string, which gzipInParts takes as failure.
  return result == (flush == Z_FINISH ? Z_STREAM_END : Z_OK) ? out : std::string();
}

}  // namespace

std::string gzipCompress(std::string_view bytes) {
  return deflateOnce(bytes, Z_DEFAULT_COMPRESSION, 15 + 16, 8, Z_FINISH);
}

std::string deflatePiece(std::string_view bytes, bool last) {
  return deflateOnce(bytes, Z_BEST_COMPRESSION, -15, 9, last ? Z_FINISH : Z_FULL_FLUSH);
}

std::vector<std::string> gzipInParts(const std::vector<std::string>& parts) {
  std::vector<std::string> out;
  // The checksum and size run over the uncompressed parts, as the trailer describes the decoded
  // data.
  uLong crc = crc32(0, nullptr, 0);
  std::uint32_t size = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string piece = deflatePiece(parts[i], i + 1 == parts.size());
    if (piece.empty()) return {};
    out.push_back(i == 0 ? std::string(kGzipHeader) + piece : piece);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(parts[i].data()),
                static_cast<uInt>(parts[i].size()));
    size += static_cast<std::uint32_t>(parts[i].size());
  }
  if (out.empty()) return {};
  // Checksum first, then size, each low byte first: a size of 300 becomes 2C 01 00 00.
  for (const std::uint32_t value : {static_cast<std::uint32_t>(crc), size}) {
    for (int i = 0; i < 4; ++i) out.back() += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return out;
}

}  // namespace ruvo::test
