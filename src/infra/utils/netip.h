// IP addresses and CIDR blocks, and the address checks built on them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace morvelin::utils {

// An IPv4 or IPv6 address. An IPv4 address written in its IPv4-mapped IPv6
// form is an IPv4 address.
struct IpAddr {
  bool v4 = false;
  std::array<uint8_t, 16> bytes{};  // IPv4 in the first four bytes

  static std::optional<IpAddr> Parse(std::string_view text);  // no zone suffix
  std::string String() const;
  bool IsLoopback() const;
  bool IsPrivate() const;
  bool IsLinkLocalUnicast() const;
  bool IsLinkLocalMulticast() const;
  bool IsUnspecified() const;
  bool operator==(const IpAddr&) const = default;
};

struct IpNet {
  IpAddr addr;  // host bits cleared
  int bits = 0;

  // "192.168.1.5/24" is the same block as "192.168.1.0/24". Error text:
  // "invalid CIDR address: <text>".
  static Result<IpNet> Parse(std::string_view cidr);
  bool Contains(const IpAddr& ip) const;  // IPv4 only in IPv4 blocks, IPv6 only in IPv6 blocks
};

// infra/net-ex
bool IsValidCIDR(std::string_view cidr);
bool IsValidCIDRs(const std::vector<std::string>& cidrs);
// "Failed to parse CIDR %v. Error: %v" / "Failed to parse IP %v".
Result<bool> IsIpMatchCIDR(std::string_view ip, std::string_view cidr);
Result<bool> IsIpMatchCIDRs(std::string_view ip, const std::vector<std::string>& cidrs);
// "http://host:port/", IPv6 hosts in brackets.
std::string BuildHttpUrl(std::string_view host, std::string_view port);

// infra/ip-ex: whether a URL points to no internal address.
//
// The host's addresses (itself when it is an IP address, else every address
// the resolver gives) must all be public: loopback, private, link-local,
// unspecified (0.0.0.0, ::), shared address space (100.64.0.0/10) and an
// empty resolution are refused. CheckInternalUrl returns the checked
// addresses as curl pins ("host:port:address") so the connection goes to
// exactly the address that was checked (HttpRequest::resolve).
struct CheckedUrl {
  std::string host;
  int port = 0;
  std::vector<IpAddr> addresses;
  std::vector<std::string> pins;
};
std::optional<CheckedUrl> CheckInternalUrl(std::string_view url);
bool ValidateInternalUrl(std::string_view url);

}  // namespace morvelin::utils
