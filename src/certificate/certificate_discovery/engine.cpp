#include "certificate/certificate_discovery/engine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "certificate/certificate_discovery/subdomains.h"
#include "core/strconv.h"
#include "core/thread_start.h"
#include "infra/log/log.h"
#include "remote/common/dial.h"

namespace morvelin::certificate::discovery {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t pos = text.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

// Go's %v of a list of numbers: "[80 443]".
std::string PortsText(const std::vector<int64_t>& ports) {
  std::string out = "[";
  for (size_t i = 0; i < ports.size(); ++i) {
    if (i > 0) out += ' ';
    out += std::to_string(ports[i]);
  }
  return out + "]";
}

// The short names of the usual attribute types (2.5.4.x).
const char* AttributeName(const std::vector<int>& oid) {
  if (oid.size() != 4 || oid[0] != 2 || oid[1] != 5 || oid[2] != 4) return nullptr;
  switch (oid[3]) {
    case 3: return "CN";
    case 5: return "SERIALNUMBER";
    case 6: return "C";
    case 7: return "L";
    case 8: return "ST";
    case 9: return "STREET";
    case 10: return "O";
    case 11: return "OU";
    case 17: return "POSTALCODE";
  }
  return nullptr;
}

std::string OidText(const std::vector<int>& oid) {
  std::string out;
  for (size_t i = 0; i < oid.size(); ++i) {
    if (i > 0) out += '.';
    out += std::to_string(oid[i]);
  }
  return out;
}

bool IsPrintableStringChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view(" '()+,-./:=?").find(static_cast<char>(c)) != std::string_view::npos;
}

// DER of a text value as the ASN.1 encoder writes a plain string: a
// PrintableString when every character allows it, else a UTF8String.
std::string StringDerHex(std::string_view value) {
  bool printable = std::all_of(value.begin(), value.end(), [](char c) { return IsPrintableStringChar(c); });
  std::string der;
  der += static_cast<char>(printable ? 0x13 : 0x0c);
  size_t n = value.size();
  if (n < 0x80) {
    der += static_cast<char>(n);
  } else {
    std::string len;
    for (size_t m = n; m > 0; m >>= 8) len.insert(len.begin(), static_cast<char>(m & 0xff));
    der += static_cast<char>(0x80 | len.size());
    der += len;
  }
  der += value;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : der) {
    hex += kHex[c >> 4];
    hex += kHex[c & 0xf];
  }
  return hex;
}

std::string EscapeValue(std::string_view value) {
  std::string out;
  // Positions count characters of the text as runes; the first and last
  // bytes are the first and last runes' starts for the checks below only
  // when they are ASCII, which is all the checks look at.
  size_t lastRuneStart = value.empty() ? 0 : value.size() - 1;
  while (lastRuneStart > 0 && (static_cast<unsigned char>(value[lastRuneStart]) & 0xc0) == 0x80) --lastRuneStart;
  for (size_t k = 0; k < value.size(); ++k) {
    char c = value[k];
    bool escape = false;
    switch (c) {
      case ',': case '+': case '"': case '\\': case '<': case '>': case ';':
        escape = true;
        break;
      case ' ':
        escape = k == 0 || k == lastRuneStart;
        break;
      case '#':
        escape = k == 0;
        break;
      default:
        break;
    }
    if (escape) out += '\\';
    out += c;
  }
  return out;
}

struct Atv {
  std::vector<int> type;
  std::string value;
};
using Rdn = std::vector<Atv>;

void AppendRdn(std::vector<Rdn>& rdns, const std::vector<std::string>& values, std::vector<int> oid) {
  if (values.empty()) return;
  Rdn rdn;
  for (const auto& v : values) rdn.push_back(Atv{oid, v});
  rdns.push_back(std::move(rdn));
}

std::string AnyText(const Any& value) {
  if (const auto* s = value.As<std::string>()) return *s;
  return "";
}

}  // namespace

std::string GoNameString(const types::X509Name& name) {
  std::vector<Rdn> rdns;
  // Attributes of other types come first so that they are written last.
  if (name.ExtraNames.empty()) {
    for (const auto& atv : name.Names) {
      const auto& t = atv.Type;
      if (t.size() == 4 && t[0] == 2 && t[1] == 5 && t[2] == 4) {
        switch (t[3]) {
          case 3: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 17:
            continue;
        }
      }
      rdns.push_back(Rdn{Atv{atv.Type, AnyText(atv.Value)}});
    }
  }
  AppendRdn(rdns, name.Country, {2, 5, 4, 6});
  AppendRdn(rdns, name.Province, {2, 5, 4, 8});
  AppendRdn(rdns, name.Locality, {2, 5, 4, 7});
  AppendRdn(rdns, name.StreetAddress, {2, 5, 4, 9});
  AppendRdn(rdns, name.PostalCode, {2, 5, 4, 17});
  AppendRdn(rdns, name.Organization, {2, 5, 4, 10});
  AppendRdn(rdns, name.OrganizationalUnit, {2, 5, 4, 11});
  if (!name.CommonName.empty()) AppendRdn(rdns, {name.CommonName}, {2, 5, 4, 3});
  if (!name.SerialNumber.empty()) AppendRdn(rdns, {name.SerialNumber}, {2, 5, 4, 5});
  for (const auto& atv : name.ExtraNames) rdns.push_back(Rdn{Atv{atv.Type, AnyText(atv.Value)}});

  std::string out;
  for (size_t i = 0; i < rdns.size(); ++i) {
    const Rdn& rdn = rdns[rdns.size() - 1 - i];
    if (i > 0) out += ',';
    for (size_t j = 0; j < rdn.size(); ++j) {
      if (j > 0) out += '+';
      const Atv& tv = rdn[j];
      if (const char* type = AttributeName(tv.type)) {
        out += type;
        out += '=';
        out += EscapeValue(tv.value);
      } else {
        out += OidText(tv.type) + "=#" + StringDerHex(tv.value);
      }
    }
  }
  return out;
}

std::string SerialDecimal(const types::X509Cert& cert) {
  const auto* x = static_cast<const X509*>(cert.Handle());
  if (x == nullptr) return "<nil>";
  const ASN1_INTEGER* serial = X509_get0_serialNumber(x);
  if (serial == nullptr) return "<nil>";
  BIGNUM* bn = ASN1_INTEGER_to_BN(serial, nullptr);
  if (bn == nullptr) return "<nil>";
  char* dec = BN_bn2dec(bn);
  std::string out = dec != nullptr ? dec : "<nil>";
  OPENSSL_free(dec);
  BN_free(bn);
  return out;
}

CertificateNames NamesOf(const types::X509Cert& cert) {
  types::CertificateInfo info;
  info.FromCertificate(cert);
  return CertificateNames{info.Subject.CommonName, GoNameString(info.Issuer)};
}

std::string OccurrenceText(std::string_view host, int64_t port) {
  if (port <= 0) return std::string(host);
  return remote::JoinHostPort(std::string(host), std::to_string(port));
}

// ---- port lists and exclusions ----

Result<std::vector<int64_t>> ParsePortRanges(std::string_view text) {
  std::vector<int64_t> ports;
  for (std::string_view item : Split(text, ',')) {
    if (item.find('-') != std::string_view::npos) {
      auto parts = Split(item, '-');
      auto start = strconv::Atoi(parts[0]);
      auto end = strconv::Atoi(parts[1]);
      if (!start || !end) return Fail("failed to parse ip range {}", item);
      if (*start > *end) {
        return Fail("invalid port range {}: start port must be less than or equal to end port", item);
      }
      // A range is the user's text; one that cannot be a port list would
      // only exhaust memory.
      if (static_cast<uint64_t>(*end - *start) >= kMaxRangeAddresses) {
        return Fail("invalid port range {}: more than {} ports", item, kMaxRangeAddresses);
      }
      for (int64_t p = *start; p <= *end; ++p) ports.push_back(p);
      continue;
    }
    auto port = strconv::Atoi(item);
    if (!port) return Fail("failed to parse port {}", item);
    ports.push_back(*port);
  }
  return ports;
}

std::unique_ptr<ExcludeFilter> newExcludeFilter(const std::vector<std::string>& excludeHosts) {
  if (excludeHosts.empty()) return nullptr;
  auto filter = std::make_unique<ExcludeFilter>();
  for (const auto& entry : excludeHosts) {
    if (entry.find('/') != std::string::npos) {
      if (auto net = utils::IpNet::Parse(entry)) {
        filter->cidrs_.push_back(*net);
        continue;
      }
    }
    filter->hosts_.push_back(Lower(entry));
  }
  return filter;
}

bool ExcludeFilter::Excluded(std::string_view host) const {
  std::string lower = Lower(host);
  if (std::find(hosts_.begin(), hosts_.end(), lower) != hosts_.end()) return true;
  auto ip = utils::IpAddr::Parse(host);
  if (!ip) return false;
  return std::any_of(cidrs_.begin(), cidrs_.end(), [&](const utils::IpNet& n) { return n.Contains(*ip); });
}

bool Excluded(const ExcludeFilter* filter, std::string_view host) { return filter != nullptr && filter->Excluded(host); }

Result<void> buildTargetsPorts(ScanDefinition& def, const std::vector<int64_t>& defaultPorts) {
  for (auto& target : def.Targets) {
    target.ports = defaultPorts;
    if (!target.PortRanges.empty()) {
      auto ports = ParsePortRanges(target.PortRanges);
      if (!ports) return Fail(ports.error());
      target.ports = std::move(*ports);
    }
  }
  return {};
}

bool sendTarget(const http_ex::CancelContext& ctx, TargetChannel& targets, ScanTarget target) {
  return targets.Send(std::move(target), ctx);
}

bool sendResult(const http_ex::CancelContext& ctx, ResultChannel& results, ScanResult result) {
  return results.Send(std::move(result), ctx);
}

// ---- hooks ----

DiscoverSubdomainsFunc& DiscoverSubdomainsHook() {
  static DiscoverSubdomainsFunc hook = discoverSubdomains;
  return hook;
}

ResolveFunc& ResolverHook() {
  static ResolveFunc hook;
  return hook;
}

namespace {

// ---- CIDR ranges ----

struct Range {
  utils::IpNet net;
  int hostBits = 0;
};

// The range a target text names, if it is one.
std::optional<Range> ParseRange(std::string_view host) {
  if (host.find('/') == std::string_view::npos) return std::nullopt;
  auto net = utils::IpNet::Parse(host);
  if (!net) return std::nullopt;
  int bits = net->addr.v4 ? 32 : 128;
  return Range{*net, bits - net->bits};
}

void incrementIP(utils::IpAddr& ip) {
  int len = ip.v4 ? 4 : 16;
  for (int i = len - 1; i >= 0; --i) {
    if (++ip.bytes[static_cast<size_t>(i)] != 0) return;
  }
}

// ---- TLS ----

struct SslCtxDeleter {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslDeleter {
  void operator()(SSL* s) const { SSL_free(s); }
};

std::string SslErrorText() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "tls: handshake failed";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return std::string("tls: ") + buf;
}

struct Handshake {
  std::vector<types::X509Cert> chain;
  std::string remoteIp;
};

std::string PeerIp(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "";
  char buf[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, buf, sizeof buf);
  } else if (addr.ss_family == AF_INET6) {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&addr);
    if (IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr)) {
      inet_ntop(AF_INET, reinterpret_cast<const uint8_t*>(&a6->sin6_addr) + 12, buf, sizeof buf);
    } else {
      inet_ntop(AF_INET6, &a6->sin6_addr, buf, sizeof buf);
    }
  }
  return buf;
}

// One TCP connect and TLS handshake, both within `timeout` and the context.
Result<Handshake> DialTls(SSL_CTX* sslCtx, const std::string& host, int64_t port, Duration timeout,
                          const http_ex::CancelContext& ctx) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::nanoseconds(timeout.ns);
  std::string dialHost = host;
  if (const auto& resolve = ResolverHook()) {
    if (auto mapped = resolve(host)) dialHost = *mapped;
  }
  if (port < 0 || port > 65535) {
    return Fail("dial tcp {}: invalid port", OccurrenceText(host, port));
  }
  auto fd = remote::DialTcp(dialHost, std::to_string(port), timeout, ctx);
  if (!fd) return Fail(fd.error());
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{*fd};
  int flags = fcntl(*fd, F_GETFL, 0);
  fcntl(*fd, F_SETFL, flags | O_NONBLOCK);
  std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(sslCtx));
  if (!ssl) return Fail(Error(SslErrorText()));
  SSL_set_fd(ssl.get(), *fd);
  if (!utils::IpAddr::Parse(host) && !host.empty()) SSL_set_tlsext_host_name(ssl.get(), host.c_str());
  for (;;) {
    ERR_clear_error();
    int rc = SSL_connect(ssl.get());
    if (rc == 1) break;
    int err = SSL_get_error(ssl.get(), rc);
    if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
      if (err == SSL_ERROR_SYSCALL || err == SSL_ERROR_ZERO_RETURN) {
        if (ERR_peek_error() == 0) return Fail("tls: connection closed during handshake");
      }
      return Fail(Error(SslErrorText()));
    }
    // Short steps so that an ended context is noticed at once.
    for (;;) {
      if (ctx.Done()) return Fail(*ctx.Err());
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return Fail("tls: handshake: i/o timeout");
      pollfd p{*fd, static_cast<short>(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
      int pr = poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
      if (pr != 0) break;
    }
  }
  Handshake out;
  out.remoteIp = PeerIp(*fd);
  STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl.get());
  int n = chain != nullptr ? sk_X509_num(chain) : 0;
  for (int i = 0; i < n; ++i) {
    X509* x = sk_X509_value(chain, i);
    unsigned char* der = nullptr;
    int len = i2d_X509(x, &der);
    if (len <= 0) return Fail("tls: failed to parse certificate from server");
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    auto cert = types::X509Cert::ParseDER(bytes);
    if (!cert) return Fail("tls: failed to parse certificate from server: {}", cert.error().Message());
    out.chain.push_back(std::move(*cert));
  }
  SSL_shutdown(ssl.get());
  return out;
}

// ---- the run's tasks ----

struct Run {
  const http_ex::CancelContext& ctx;
  sdk::AdminClient* client;
  ScanDefinition def;
  std::unique_ptr<ExcludeFilter> filter;
  SSL_CTX* sslCtx = nullptr;
  TargetChannel targets{1000};
  ResultChannel results{0};
  ResultSet set;

  void worker() {
    // A peer that closes during the handshake must not raise SIGPIPE on the
    // process: blocked here, a SIGPIPE stays with this thread and ends
    // with it.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
      auto got = targets.Receive(ctx);
      if (got.status == TargetChannel::Status::kCanceled) {
        log::Warnf("[certificate scanner worker] worker canceled");
        return;
      }
      if (got.status == TargetChannel::Status::kClosed) {
        log::Debugf("[certificate scanner worker] input channel closed");
        return;
      }
      const ScanTarget& target = *got.value;
      log::Debugf("[certificate scanner worker] processing input: {}", target.Host);
      for (int64_t port : target.ports) {
        std::string where = remote::JoinHostPort(target.Host, std::to_string(port));
        log::Debugf("[certificate scanner worker] scanning {}", where);
        auto hs = DialTls(sslCtx, target.Host, port, def.MaxDialTimout, ctx);
        if (!hs) {
          log::Debugf("[certificate scanner worker] failed to connect to {}: {}", where, hs.error().Message());
          continue;
        }
        std::string ip = target.TargetType == kTargetTypeDomain ? hs->remoteIp : "";
        if (hs->chain.empty()) {
          log::Debugf("[certificate scanner worker] no peer certificates found on {}", where);
          continue;
        }
        log::Debugf("[certificate scanner worker] found certificate {} on {}", NamesOf(hs->chain[0]).CommonName,
                    where);
        ScanResult result{.Host = target.Host, .Port = port, .Certificate = hs->chain[0], .Chain = hs->chain, .Ip = ip};
        results.Send(std::move(result));
      }
    }
  }

  void collector() {
    for (;;) {
      auto got = results.Receive();
      if (got.status != ResultChannel::Status::kValue) return;
      ScanResult& r = *got.value;
      CertificateNames names = NamesOf(r.Certificate);
      std::string key = names.CommonName + "|" + names.Issuer;
      auto [group, fresh] = set.FoundCertificates.try_emplace(key);
      if (fresh) group->second.CN = names.CommonName;
      std::string occurrence = OccurrenceText(r.Host, r.Port);
      std::string serial = SerialDecimal(r.Certificate);
      auto& items = group->second.SameCNCertificates;
      auto it = items.find(serial);
      if (it == items.end()) {
        it = items.emplace(serial, FoundCertificateItem{.Certificate = r.Certificate, .Chain = r.Chain}).first;
      }
      it->second.Occurrences.push_back(occurrence);
      if (!r.Ip.empty() && r.Ip != occurrence) it->second.Occurrences.push_back(r.Ip);
      log::Debugf("[certificate scanner runner] found certificate {} on {}", names.CommonName, occurrence);
    }
  }

  // False when the context ended.
  bool expandRange(const ScanTarget& target, const Range& range) {
    log::Debugf("[certificate scanner runner] processing CIDR range {}", target.Host);
    utils::IpAddr ip = range.net.addr;
    if (range.hostBits >= 2) incrementIP(ip);
    int count = 0;
    // Ranges are at most kMaxRangeAddresses long, so the address never wraps
    // around inside one.
    while (range.net.Contains(ip)) {
      utils::IpAddr next = ip;
      incrementIP(next);
      if (range.hostBits >= 2 && !range.net.Contains(next)) break;
      std::string text = ip.String();
      if (Excluded(filter.get(), text)) {
        log::Debugf("[certificate scanner runner] skipping excluded IP {} from CIDR {}", text, target.Host);
      } else {
        ScanTarget derived{.Host = text, .ports = target.ports, .TargetType = target.TargetType};
        if (!sendTarget(ctx, targets, std::move(derived))) return false;
        ++count;
      }
      ip = next;
    }
    log::Debugf("[certificate scanner runner] queued {} IPs from CIDR {}", count, target.Host);
    return true;
  }

  void generator() {
    struct CloseOnExit {
      TargetChannel& ch;
      ~CloseOnExit() { ch.Close(); }
    } closeOnExit{targets};
    size_t total = def.Targets.size();
    log::Debugf("[certificate scanner runner] starting task generation for {} targets", total);
    for (size_t i = 0; i < total; ++i) {
      const ScanTarget& target = def.Targets[i];
      if (ctx.Done()) {
        log::Debugf("[certificate scanner runner] task generation canceled: {}", ctx.Err()->Message());
        return;
      }
      log::Debugf("[certificate scanner runner] processing target {}/{}: type={} host={} ports={}", i + 1, total,
                  target.TargetType, target.Host, PortsText(target.ports));
      if (Excluded(filter.get(), target.Host)) {
        log::Debugf("[certificate scanner runner] skipping excluded host {}", target.Host);
        continue;
      }
      if (target.TargetType == kTargetTypeDomain) {
        if (target.Host == "localhost") {
          log::Debugf("[certificate scanner runner] adding localhost to scan queue");
          if (!sendTarget(ctx, targets, target)) return;
          continue;
        }
        log::Debugf("[certificate scanner runner] discovering subdomains for {}", target.Host);
        auto coverage = DiscoverSubdomainsHook()(ctx, client, filter.get(), results, targets, target);
        if (!coverage) return;
        log::Debugf("[certificate scanner runner] subdomain discovery completed for {}", target.Host);
        set.Coverage.push_back(*coverage);
        if (coverage->Completeness == "unavailable") {
          log::Warnf(
              "[certificate scanner runner] subdomain discovery for {} was unavailable ({}), scanning the domain "
              "itself only",
              target.Host, coverage->Reason);
        }
        if (!sendTarget(ctx, targets, target)) return;
        continue;
      }
      auto range = ParseRange(target.Host);
      if (!range) {
        log::Debugf("[certificate scanner runner] adding single host/IP {} to scan queue", target.Host);
        if (!sendTarget(ctx, targets, target)) return;
        continue;
      }
      if (!expandRange(target, *range)) return;
    }
    log::Debugf("[certificate scanner runner] task generation completed, closing input channel");
  }
};

}  // namespace

Result<ResultSet> RunScan(const http_ex::CancelContext& ctx, sdk::AdminClient* client, std::string defaultPortRanges,
                          std::vector<ScanTarget> targets, std::vector<std::string> excludeHosts, int64_t maxWorkers,
                          Duration maxDialTimout) {
  Run run{.ctx = ctx,
          .client = client,
          .def = ScanDefinition{.DefaultPortRanges = std::move(defaultPortRanges),
                                .Targets = std::move(targets),
                                .ExcludeHosts = std::move(excludeHosts),
                                .MaxWorkers = maxWorkers,
                                .MaxDialTimout = maxDialTimout}};
  ScanDefinition& def = run.def;
  if (def.MaxWorkers < 1) def.MaxWorkers = 5;
  if (def.MaxDialTimout.IsZero()) def.MaxDialTimout = Seconds(2);
  if (def.DefaultPortRanges.empty()) def.DefaultPortRanges = "443";

  auto defaultPorts = ParsePortRanges(def.DefaultPortRanges);
  if (!defaultPorts) {
    log::Errorf("[certificate scanner runner] failed to parse default port ranges '{}': {}", def.DefaultPortRanges,
                defaultPorts.error().Message());
    return Fail(defaultPorts.error());
  }
  log::Debugf("[certificate scanner runner] parsed default ports: {}", PortsText(*defaultPorts));
  if (auto built = buildTargetsPorts(def, *defaultPorts); !built) {
    log::Errorf("[certificate scanner runner] failed to build targets ports: {}", built.error().Message());
    return Fail(built.error());
  }
  // A range is expanded address by address: one that large would only run
  // until the deadline.
  for (const auto& target : def.Targets) {
    if (target.TargetType == kTargetTypeDomain) continue;
    auto range = ParseRange(target.Host);
    if (range && (range->hostBits > 16)) {
      auto err = Errorf("invalid CIDR range {}: more than {} addresses", target.Host, kMaxRangeAddresses);
      log::Errorf("[certificate scanner runner] failed to build targets ports: {}", err.Message());
      return Fail(err);
    }
  }
  run.filter = newExcludeFilter(def.ExcludeHosts);

  std::unique_ptr<SSL_CTX, SslCtxDeleter> sslCtx(SSL_CTX_new(TLS_client_method()));
  if (!sslCtx) return Fail("tls: {}", SslErrorText());
  SSL_CTX_set_verify(sslCtx.get(), SSL_VERIFY_NONE, nullptr);
  run.sslCtx = sslCtx.get();

  log::Debugf("[certificate scanner runner] starting with {} workers", def.MaxWorkers);
  log::Debugf("[certificate scanner runner] total targets to scan: {}", def.Targets.size());
  auto collector = StartThread([&run] { run.collector(); });
  if (!collector) return Fail("certificate scan: {}", collector.error());
  auto generator = StartThread([&run] { run.generator(); });
  if (!generator) {
    run.results.Close();
    collector->join();
    return Fail("certificate scan: {}", generator.error());
  }
  // The scan goes on with the workers the system grants; with none, this
  // thread scans.
  std::vector<std::thread> workers;
  for (int64_t i = 0; i < def.MaxWorkers; ++i) {
    auto t = StartThread([&run] { run.worker(); });
    if (!t) {
      log::Warnf("[certificate scanner runner] {} of {} workers: {}", i, def.MaxWorkers, t.error());
      break;
    }
    workers.push_back(std::move(*t));
  }
  if (workers.empty() && def.MaxWorkers > 0) run.worker();
  log::Debugf("[certificate scanner runner] waiting for workers to finish");
  for (auto& w : workers) w.join();
  generator->join();
  log::Debugf("[certificate scanner runner] all workers finished, closing output channel");
  run.results.Close();
  collector->join();
  log::Debugf("[certificate scanner runner] scan completed, found {} unique certificates",
              run.set.FoundCertificates.size());
  return std::move(run.set);
}

}  // namespace morvelin::certificate::discovery
