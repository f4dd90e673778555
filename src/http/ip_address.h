#pragma once
// IP addresses and ranges as written in URLs and in NO_PROXY lists. Pure text parsing, so the
// proxy rules stay the same on every system.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ruvo::http {

struct IpAddress {
  bool v4 = false;  ///< an IPv4 address, or an IPv6 address of the form ::ffff:a.b.c.d
  std::array<std::uint8_t, 16> bytes{};  ///< IPv4 addresses as ::ffff:a.b.c.d

  bool operator==(const IpAddress&) const = default;
  /// 127.0.0.0/8 and ::1.
  bool isLoopback() const;
};

/// Dotted-decimal IPv4 (four decimal parts, no leading zeros) or textual IPv6 (with "::" and a
/// trailing dotted IPv4 part); nothing else, and no brackets.
std::optional<IpAddress> parseIpAddress(std::string_view text);

/// A URL's host (brackets removed) as the address a connection would go to: what parseIpAddress
/// takes, and the shorter IPv4 forms the system's resolver also reads as addresses ("127.1",
/// "0x7f.0.0.1", "2130706433", octal parts with a leading 0).
std::optional<IpAddress> parseHostAddress(std::string_view host);

/// A range "address/prefix-length", as in 10.0.0.0/8 or fd00::/8.
struct IpRange {
  IpAddress base;
  int prefixLength = 0;  ///< counted in the address's own family (0-32 or 0-128)
  bool contains(const IpAddress& address) const;
};

std::optional<IpRange> parseIpRange(std::string_view text);

}  // namespace ruvo::http
