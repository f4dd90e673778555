#include "http/ip_address.h"

#include <cstddef>
#include <string>

#include "base/ascii.h"

namespace ruvo::http {
namespace {

constexpr std::size_t kV4Offset = 12;

// An IPv4 address is kept in its IPv4-mapped IPv6 form, ::ffff:a.b.c.d; this is its prefix.
IpAddress mappedV4() {
  IpAddress address;
  address.v4 = true;
  address.bytes[10] = 0xFF;
  address.bytes[11] = 0xFF;
  return address;
}

std::optional<unsigned> parseDecimal(std::string_view text, unsigned max) {
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (!ascii::isDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

bool parseV4Into(std::string_view text, std::uint8_t* out) {
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = text.find('.');
    if ((part < 3) == (dot == std::string_view::npos)) return false;
    const auto value = parseDecimal(text.substr(0, dot), 255);
    if (!value) return false;
    out[part] = static_cast<std::uint8_t>(*value);
    text = part < 3 ? text.substr(dot + 1) : std::string_view{};
  }
  return true;
}

std::optional<unsigned> parseHexGroup(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (!ascii::isHexDigit(c)) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(ascii::hexValue(c));
  }
  return value;
}

// Parses the groups of one side of "::" into `out`, returning the count of bytes written, or -1.
// Only the right-most group may be a dotted IPv4 part.
int parseGroups(std::string_view text, std::uint8_t* out, std::size_t room, bool mayEndInV4) {
  if (text.empty()) return 0;
  std::size_t written = 0;
  for (;;) {
    const std::size_t colon = text.find(':');
    const std::string_view group = text.substr(0, colon);
    if (colon == std::string_view::npos && mayEndInV4 &&
        group.find('.') != std::string_view::npos) {
      if (written + 4 > room || !parseV4Into(group, out + written)) return -1;
      return static_cast<int>(written + 4);
    }
    const auto value = parseHexGroup(group);
    if (!value || written + 2 > room) return -1;
    out[written++] = static_cast<std::uint8_t>(*value >> 8);
    out[written++] = static_cast<std::uint8_t>(*value & 0xFF);
    if (colon == std::string_view::npos) return static_cast<int>(written);
    text.remove_prefix(colon + 1);
  }
}

std::optional<IpAddress> parseV6(std::string_view text) {
  IpAddress address;
  const std::size_t gap = text.find("::");
  if (gap == std::string_view::npos) {
    if (parseGroups(text, address.bytes.data(), 16, true) != 16) return std::nullopt;
  } else {
    if (text.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
    std::array<std::uint8_t, 16> tail{};
    const int head = parseGroups(text.substr(0, gap), address.bytes.data(), 14, false);
    if (head < 0) return std::nullopt;
    const int rest = parseGroups(text.substr(gap + 2), tail.data(), 14 - head, true);
    if (rest < 0) return std::nullopt;
    std::copy(tail.begin(), tail.begin() + rest, address.bytes.end() - rest);
  }
  const std::array<std::uint8_t, 12> mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  address.v4 = std::equal(mapped.begin(), mapped.end(), address.bytes.begin());
  return address;
}

// One part of an IPv4 address in the forms the system's resolver takes: decimal, octal with a
// leading 0, hexadecimal with 0x.
std::optional<std::uint64_t> parseLoosePart(std::string_view text) {
  unsigned base = 10;
  if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  }
  if (text.empty() && base != 16) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = ascii::isHexDigit(c) ? ascii::hexValue(c) : -1;
    if (digit < 0 || static_cast<unsigned>(digit) >= base || value > 0xFFFFFFFFu) {
      return std::nullopt;
    }
    value = value * base + static_cast<unsigned>(digit);
  }
  return value;
}

// "127.1", "0x7f.0.0.1", "2130706433": one to four parts, the last filling the bytes left.
std::optional<IpAddress> parseLooseV4(std::string_view text) {
  std::array<std::uint64_t, 4> parts{};
  std::size_t count = 0;
  for (;;) {
    const std::size_t dot = text.find('.');
    if (count == parts.size()) return std::nullopt;
    const auto part = parseLoosePart(text.substr(0, dot));
    if (!part) return std::nullopt;
    parts[count++] = *part;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  std::uint64_t value = 0;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (parts[i] > 0xFF) return std::nullopt;
    value |= parts[i] << (8 * (3 - i));
  }
  const unsigned lastBits = 8 * static_cast<unsigned>(5 - count);
  if (parts[count - 1] >= (std::uint64_t{1} << lastBits)) return std::nullopt;
  value |= parts[count - 1];
  IpAddress address = mappedV4();
  for (std::size_t i = 0; i < 4; ++i) {
    address.bytes[kV4Offset + i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
  }
  return address;
}

}  // namespace

std::optional<IpAddress> parseHostAddress(std::string_view host) {
  if (auto address = parseIpAddress(host)) return address;
  if (host.find(':') != std::string_view::npos) return std::nullopt;
  return parseLooseV4(host);
}

bool IpAddress::isLoopback() const {
  if (v4) return bytes[kV4Offset] == 127;
  const std::array<std::uint8_t, 16> one = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return bytes == one;
}

std::optional<IpAddress> parseIpAddress(std::string_view text) {
  if (text.find(':') != std::string_view::npos) return parseV6(text);
  IpAddress address = mappedV4();
  if (!parseV4Into(text, address.bytes.data() + kV4Offset)) return std::nullopt;
  return address;
}

bool IpRange::contains(const IpAddress& address) const {
  if (address.v4 != base.v4) return false;
  const std::size_t offset = base.v4 ? kV4Offset : 0;
  for (int bit = 0; bit < prefixLength; ++bit) {
    const std::size_t byte = offset + static_cast<std::size_t>(bit / 8);
    const int mask = 0x80 >> (bit % 8);
    if ((address.bytes[byte] & mask) != (base.bytes[byte] & mask)) return false;
  }
  return true;
}

std::optional<IpRange> parseIpRange(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto base = parseIpAddress(text.substr(0, slash));
  if (!base) return std::nullopt;
  const auto length = parseDecimal(text.substr(slash + 1), base->v4 ? 32 : 128);
  if (!length) return std::nullopt;
  return IpRange{*base, static_cast<int>(*length)};
}

}  // namespace ruvo::http
