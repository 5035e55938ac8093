/*
 * Parses addresses and CIDR blocks into bytes in network order, matches one against the other, and
 * decides whether a URL leads only to public addresses. Mapped IPv4 addresses are turned into
 * plain IPv4 during parsing, so the range checks and comparisons need no case for them.
 * CheckInternalUrl takes the URL apart, parses or resolves its host, puts each address through
 * Refused and builds the pins from the same addresses. Blocks have their host bits cleared when
 * parsed, and Contains depends on that.
 */
#include "infra/utils/netip.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include <fmt/format.h>

namespace morvelin::utils {

// The text is copied because inet_pton needs a terminated string. It returns 1 only for a complete
// address, so "10.0.0" gives nullopt.
std::optional<IpAddr> IpAddr::Parse(std::string_view text) {
  std::string s(text);
  IpAddr a;
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    a.v4 = true;
    std::memcpy(a.bytes.data(), &v4, 4);
    return a;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
    std::memcpy(a.bytes.data(), &v6, 16);
    static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(a.bytes.data(), kMapped, 12) == 0) {
      IpAddr m;
      m.v4 = true;
      std::memcpy(m.bytes.data(), a.bytes.data() + 12, 4);
      return m;
    }
    return a;
  }
  return std::nullopt;
}

std::string IpAddr::String() const {
  char buf[INET6_ADDRSTRLEN] = {0};
  inet_ntop(v4 ? AF_INET : AF_INET6, bytes.data(), buf, sizeof buf);
  return buf;
}

bool IpAddr::IsLoopback() const {
  if (v4) return bytes[0] == 127;
  static constexpr uint8_t kOne[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(bytes.data(), kOne, 16) == 0;
}

bool IpAddr::IsPrivate() const {
  if (v4) {
    // The mask keeps the upper four bits, so 172.16 to 172.31 match: 31 & 0xf0 is 16, but 32 &
    // 0xf0 is 32.
    return bytes[0] == 10 || (bytes[0] == 172 && (bytes[1] & 0xf0) == 16) ||
           (bytes[0] == 192 && bytes[1] == 168);
  }
  // Dropping the lowest bit lets both fc and fd match, which is fc00::/7.
  return (bytes[0] & 0xfe) == 0xfc;
}

bool IpAddr::IsLinkLocalUnicast() const {
  if (v4) return bytes[0] == 169 && bytes[1] == 254;
  // Only the top two bits of the second byte count, giving fe80::/10, up to febf.
  return bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
}

bool IpAddr::IsLinkLocalMulticast() const {
  if (v4) return bytes[0] == 224 && bytes[1] == 0 && bytes[2] == 0;
  // The low four bits are the multicast scope; the flag bits above them may be anything.
  return bytes[0] == 0xff && (bytes[1] & 0x0f) == 0x02;
}

bool IpAddr::IsUnspecified() const {
  size_t n = v4 ? 4 : 16;
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

Result<IpNet> IpNet::Parse(std::string_view cidr) {
  auto bad = [&] { return Fail("invalid CIDR address: {}", cidr); };
  auto slash = cidr.find('/');
  if (slash == std::string_view::npos) return bad();
  auto ip = IpAddr::Parse(cidr.substr(0, slash));
  std::string_view len = cidr.substr(slash + 1);
  // At most three characters keep the number below 1000, so the sum cannot overflow.
  if (!ip || len.empty() || len.size() > 3) return bad();
  int bits = 0;
  for (char c : len) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return bad();
    bits = bits * 10 + (c - '0');
  }
  // A mapped IPv4 address written in IPv6 form keeps the IPv6 prefix length.
  bool v6Text = cidr.substr(0, slash).find(':') != std::string_view::npos;
  int max = v6Text ? 128 : 32;
  if (bits > max) return bad();
  IpNet net;
  net.addr = *ip;
  net.bits = bits;
  if (ip->v4 && v6Text) {
    if (bits < 96) return bad();
    net.bits = bits - 96;
  }
  size_t n = net.addr.v4 ? 4 : 16;
  for (size_t i = 0; i < n; ++i) {
    // keep is how many leading bits of this byte belong to the prefix. For /20 the bytes keep 8,
    // 8, 4 and 0, so the third is masked with 0xf0.
    int keep = std::clamp(net.bits - static_cast<int>(i * 8), 0, 8);
    net.addr.bytes[i] &= static_cast<uint8_t>(keep == 0 ? 0 : 0xff << (8 - keep));
  }
  return net;
}

bool IpNet::Contains(const IpAddr& ip) const {
  if (ip.v4 != addr.v4) return false;
  size_t n = addr.v4 ? 4 : 16;
  for (size_t i = 0; i < n; ++i) {
    int keep = std::clamp(bits - static_cast<int>(i * 8), 0, 8);
    auto mask = static_cast<uint8_t>(keep == 0 ? 0 : 0xff << (8 - keep));
    // Only the address is masked, since the block's own host bits are already zero. With bits 0
    // each address of the family matches.
    if ((ip.bytes[i] & mask) != addr.bytes[i]) return false;
  }
  return true;
}

bool IsValidCIDR(std::string_view cidr) { return IpNet::Parse(cidr).has_value(); }

bool IsValidCIDRs(const std::vector<std::string>& cidrs) {
  for (const auto& c : cidrs) {
    if (!IsValidCIDR(c)) return false;
  }
  return true;
}

Result<bool> IsIpMatchCIDR(std::string_view ip, std::string_view cidr) {
  auto net = IpNet::Parse(cidr);
  if (!net) return Fail("Failed to parse CIDR {}. Error: {}", cidr, net.error().Message());
  auto addr = IpAddr::Parse(ip);
  if (!addr) return Fail("Failed to parse IP {}", ip);
  return net->Contains(*addr);
}

// The first match ends the search, so a bad block after it goes unnoticed while one before it is
// an error. An empty list gives false.
Result<bool> IsIpMatchCIDRs(std::string_view ip, const std::vector<std::string>& cidrs) {
  for (const auto& c : cidrs) {
    MORVELIN_TRY(match, IsIpMatchCIDR(ip, c));
    if (match) return true;
  }
  return false;
}

// A colon in the host marks it as IPv6, whose own colons would otherwise run into the port.
std::string BuildHttpUrl(std::string_view host, std::string_view port) {
  std::string authority = host.find(':') != std::string_view::npos ? fmt::format("[{}]:{}", host, port)
                                                                   : fmt::format("{}:{}", host, port);
  return fmt::format("http://{}/", authority);
}

namespace {

bool Refused(const IpAddr& a) {
  if (a.IsLoopback() || a.IsPrivate() || a.IsLinkLocalUnicast() || a.IsLinkLocalMulticast() ||
      a.IsUnspecified()) {
    return true;
  }
  // Shared address space (carrier-grade NAT), 100.64.0.0/10.
  if (a.v4 && a.bytes[0] == 100 && (a.bytes[1] & 0xc0) == 64) return true;
  // 0.0.0.0/8 ("this network") also reaches the local host.
  if (a.v4 && a.bytes[0] == 0) return true;
  return false;
}

}  // namespace

// nullopt stands for a malformed URL, a failed lookup and a refused address alike.
std::optional<CheckedUrl> CheckInternalUrl(std::string_view url) {
  // scheme "://" authority; the authority's host and optional port.
  auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  std::string scheme(url.substr(0, sep));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = url.substr(sep + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // User information can itself hold an '@', so the host starts after the last one.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  if (authority.find_first_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
  std::string host;
  std::string portText;
  if (authority.find(':') != std::string_view::npos) {
    // host:port, [v6]:port; a bracketed host without a port fails here.
    if (authority.starts_with('[')) {
      auto close = authority.find(']');
      if (close == std::string_view::npos || close + 1 >= authority.size() || authority[close + 1] != ':') {
        return std::nullopt;
      }
      host = std::string(authority.substr(1, close - 1));
      portText = std::string(authority.substr(close + 2));
    } else {
      auto colon = authority.find(':');
      // A second colon without brackets leaves the border between host and port unclear.
      if (authority.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
      host = std::string(authority.substr(0, colon));
      portText = std::string(authority.substr(colon + 1));
    }
  } else {
    host = std::string(authority);
  }
  if (host.empty()) return std::nullopt;
  CheckedUrl out;
  out.host = host;
  if (!portText.empty()) {
    for (char c : portText) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    out.port = std::stoi(portText.substr(0, 6));
  } else {
    out.port = scheme == "https" ? 443 : scheme == "http" ? 80 : 0;
  }
  if (auto ip = IpAddr::Parse(host)) {
    out.addresses.push_back(*ip);
  } else {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0) return std::nullopt;
    for (addrinfo* p = res; p != nullptr; p = p->ai_next) {
      char buf[INET6_ADDRSTRLEN] = {0};
      if (p->ai_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr, buf, sizeof buf);
      } else if (p->ai_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(p->ai_addr)->sin6_addr, buf, sizeof buf);
      } else {
        continue;
      }
      // Going through text and Parse turns a mapped IPv4 answer into IPv4, so Refused applies the
      // IPv4 ranges to it.
      if (auto ip = IpAddr::Parse(buf)) {
        if (std::find(out.addresses.begin(), out.addresses.end(), *ip) == out.addresses.end()) {
          out.addresses.push_back(*ip);
        }
      }
    }
    freeaddrinfo(res);
  }
  if (out.addresses.empty()) return std::nullopt;
  // One internal address among public ones is enough to refuse the URL.
  for (const auto& a : out.addresses) {
    if (Refused(a)) return std::nullopt;
  }
  if (out.port > 0) {
    std::string addrs;
    for (const auto& a : out.addresses) {
      if (!addrs.empty()) addrs += ',';
      addrs += a.v4 ? a.String() : "[" + a.String() + "]";
    }
    // One pin lists all addresses, separated by commas, with IPv6 ones in brackets.
    out.pins.push_back(fmt::format("{}:{}:{}", host, out.port, addrs));
  }
  return out;
}

bool ValidateInternalUrl(std::string_view url) { return CheckInternalUrl(url).has_value(); }

}  // namespace morvelin::utils
