/*
 * Builds a gzip member for a long repetition by deflating one block of whole unit copies,
 * appending that piece as often as it fits, and closing with a piece for the remainder. The
 * checksum is combined from the block's own, so the full data is never walked.
 */
#include "gzip_repeat.h"

#include <zlib.h>

#include <cstdint>

#include "gzip_compress.h"

namespace ruvo::test {
namespace {

constexpr std::size_t kBlock = 1 << 20;

void appendLittleEndian32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string gzipRepeated(std::string_view unit, std::size_t total) {
  if (unit.empty()) return {};
  std::string block;
  while (block.size() + unit.size() <= kBlock) block.append(unit);  // whole copies only
  // With a 3-byte unit the block is 1048575 bytes, so a total of 3000000 gives 2 copies and a tail
  // of 902850.
  const std::size_t copies = total / block.size();
  const std::string_view tail = std::string_view(block).substr(0, total % block.size());

  // Compressing the same block once and repeating the result is what makes a 2 GB body quick.
  const std::string piece = deflatePiece(block, /*last=*/false);
  // Needed even when the tail is empty, since this piece ends the deflate stream.
  const std::string last = deflatePiece(tail, /*last=*/true);
  if (piece.empty() || last.empty()) return {};
  const auto blockCrc =
      crc32(0, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
  uLong crc = crc32(0, nullptr, 0);
  std::string out(kGzipHeader);
  out.reserve(out.size() + copies * piece.size() + last.size() + 8);
  for (std::size_t i = 0; i < copies; ++i) {
    out += piece;
    crc = crc32_combine(crc, blockCrc, static_cast<z_off_t>(block.size()));
  }
  out += last;
  crc = crc32_combine(
      crc, crc32(0, reinterpret_cast<const Bytef*>(tail.data()), static_cast<uInt>(tail.size())),
      static_cast<z_off_t>(tail.size()));
  appendLittleEndian32(out, static_cast<std::uint32_t>(crc));
  appendLittleEndian32(out, static_cast<std::uint32_t>(total));  // the size modulo 2^32
  return out;
}

}  // namespace ruvo::test
