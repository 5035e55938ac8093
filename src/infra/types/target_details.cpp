/*
 * Reads and writes the host and port of a target whatever its kind, and checks the Windows and
 * linked records. Database, Aerospike, SSH and Windows records keep host and port in separate
 * fields, while the F5 record holds one URL that is taken apart by ParseUrl and, on writing,
 * joined again around the new host and port. TargetTypeDetailsInput picks the first present member
 * in a fixed order and falls through to the F5 functions last. The closing macro line compiles the
 * type descriptions that the header declares for other units.
 */
#include "infra/types/target_details.h"

#include "core/strconv.h"

namespace morvelin::types {

// Starting from a blank record keeps the user name, password, keys and auth type out of the copy.
SSHTargetDetails SSHTargetDetails::Endpoint() const {
  SSHTargetDetails e;
  e.HostName = HostName;
  e.HostPort = HostPort;
  return e;
}

std::string ResolveAuthType(const SSHTargetDetails* d) {
  if (d == nullptr) return "";
  // The private key wins when both credentials are set; the stored AuthType is not consulted.
  if (!d->SshPrivateKey.empty()) return "private_key";
  if (!d->AdminPwd.empty()) return "password";
  return "";
}

std::string WindowsTargetDetails::GetUsernameWithDomain() const {
  if (!Username.empty() && !DomainName.empty()) return Username + "@" + DomainName;
  return Username;
}

Result<void> WindowsTargetValidateParams(WindowsTargetDetails* d) {
  if (d == nullptr) return Fail("empty Windows Target Details");
  if (d->Hostname.empty()) return Fail("empty hostname in Windows target details");
  if (d->Port.empty()) {
    // The default is written into the caller's record at once and stays there even if a later
    // check fails.
    d->Port = "5986";
  } else if (!strconv::ParseInt(d->Port, 10, 64)) {
    return Fail("invalid port, must be integer");
  }
  // A parent-target connection may come without a user name and password, but its host and port
  // have been checked by now.
  if (d->ConnectionType.IsParentTarget()) return {};
  if (d->Username.empty()) return Fail("missing required parameter - username");
  if (d->Password.empty()) return Fail("missing required parameter - password");
  return {};
}

Result<void> LinkedTargetValidateParams(const LinkedTargetDetails* d) {
  if (d == nullptr) return Fail("empty Linked Target Details");
  if (!d->Hosts || d->Hosts->empty()) return Fail("empty hosts in Linked target details");
  // The limit is inclusive: 1000 hosts pass, 1001 fail.
  if (d->Hosts->size() > kMaxLinkedTargetHosts) {
    return Fail("linked target could contain up to {} hosts", kMaxLinkedTargetHosts);
  }
  return {};
}

namespace {

// The parts of an absolute URL that the F5 accessors need.
struct UrlParts {
  std::string scheme;    // with "://"
  std::string userinfo;  // with the trailing "@"
  // Still includes any port; SplitHostPort separates the two later.
  std::string host;      // as written (brackets kept)
  std::string rest;      // path, query and fragment
};

bool ValidPort(std::string_view p) {
  // An empty port passes, so "host:" is accepted and reads as having no port.
  for (char c : p) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Splits "host[:port]" the way the URL reader does: the port is what follows
// the last colon after any bracketed literal.
void SplitHostPort(std::string_view hostport, std::string& host, std::string& port) {
  size_t colon = hostport.rfind(':');
  size_t bracket = hostport.rfind(']');
  // A colon inside brackets belongs to an IPv6 literal: "[::1]" has no port, while "[::1]:443"
  // splits into "[::1]" and "443".
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket) &&
      ValidPort(hostport.substr(colon + 1))) {
    host = hostport.substr(0, colon);
    port = hostport.substr(colon + 1);
  } else {
    host = hostport;
    port.clear();
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
}

std::optional<UrlParts> ParseUrl(const std::string& raw) {
  std::string url = raw;
  if (!url.empty() && url.find("://") == std::string::npos) url = "https://" + url;
  size_t sep = url.find("://");
  if (sep == std::string::npos || sep == 0) return std::nullopt;
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f || c == ' ') return std::nullopt;
  }
  UrlParts p;
  p.scheme = url.substr(0, sep + 3);
  size_t start = sep + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  p.rest = end == std::string::npos ? "" : url.substr(end);
  // The last "@" ends the user info, so an "@" inside a password stays part of it.
  size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    p.userinfo = authority.substr(0, at + 1);
    authority = authority.substr(at + 1);
  }
  // A colon after the host must introduce a numeric port.
  size_t bracket = authority.rfind(']');
  size_t colon = authority.rfind(':');
  if (!authority.empty() && authority.front() == '[') {
    if (bracket == std::string::npos) return std::nullopt;
    std::string after = authority.substr(bracket + 1);
    if (!after.empty() && (after.front() != ':' || !ValidPort(after.substr(1)))) return std::nullopt;
  } else if (colon != std::string::npos && !ValidPort(authority.substr(colon + 1))) {
    return std::nullopt;
  }
  p.host = authority;
  return p;
}

}  // namespace

std::string GetTargetHostName(const F5BigIpTargetDetails* d) {
  if (d == nullptr) return "";
  auto p = ParseUrl(d->Url);
  if (!p) return "";
  std::string host, port;
  SplitHostPort(p->host, host, port);
  return host;
}

std::string GetTargetPort(const F5BigIpTargetDetails* d) {
  if (d == nullptr) return "";
  auto p = ParseUrl(d->Url);
  if (!p) return "";
  std::string host, port;
  SplitHostPort(p->host, host, port);
  return port;
}

void SetHostAndPort(F5BigIpTargetDetails* d, std::string_view host, std::string_view port) {
  if (d == nullptr) return;
  auto p = ParseUrl(d->Url);
  if (!p) return;
  std::string authority(host);
  if (!port.empty()) authority += ":" + std::string(port);
  d->Url = p->scheme + p->userinfo + authority + p->rest;
}

std::tuple<std::string, std::string, bool> TargetTypeDetailsInput::GetHostAndPort() const {
  // The third value is true once a member is present, even if its host and port are empty.
  if (DbTargetDetails) return {DbTargetDetails->DbHostName, DbTargetDetails->DbPort, true};
  if (AerospikeTargetDetails) return {AerospikeTargetDetails->Hostname, AerospikeTargetDetails->Port, true};
  if (SSHTargetDetails) return {SSHTargetDetails->HostName, SSHTargetDetails->HostPort, true};
  if (WindowsTargetDetails) return {WindowsTargetDetails->Hostname, WindowsTargetDetails->Port, true};
  if (F5BigIpTargetDetails) {
    return {GetTargetHostName(&*F5BigIpTargetDetails), GetTargetPort(&*F5BigIpTargetDetails), true};
  }
  return {"", "", false};
}

bool TargetTypeDetailsInput::SetHostAndPort(std::string_view host, std::string_view port) {
  // The members must be tested in the same order as in GetHostAndPort, or a write could land in
  // another member than the read.
  if (DbTargetDetails) {
    DbTargetDetails->DbHostName = host;
    DbTargetDetails->DbPort = port;
  } else if (AerospikeTargetDetails) {
    AerospikeTargetDetails->Hostname = host;
    AerospikeTargetDetails->Port = port;
  } else if (SSHTargetDetails) {
    SSHTargetDetails->HostName = host;
    SSHTargetDetails->HostPort = port;
  } else if (WindowsTargetDetails) {
    WindowsTargetDetails->Hostname = host;
    WindowsTargetDetails->Port = port;
  } else if (F5BigIpTargetDetails) {
    // The qualifier is needed: inside this class the plain name finds the member function, not the
    // namespace one.
    types::SetHostAndPort(&*F5BigIpTargetDetails, host, port);
  } else {
    return false;
  }
  return true;
}

}  // namespace morvelin::types

MORVELIN_TYPES_TARGET_DETAILS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
