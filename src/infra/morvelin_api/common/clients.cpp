/*
 * Creates the two process-wide HTTP clients on first use and hands out shared pointers to those
 * same objects. The connection limit is read from the environment once, at that moment, so a later
 * change of the variable has no effect on them. Their TLS trust, in contrast, can be replaced in
 * place at any later time. Small clients with a single time-out are built anew on each call, and
 * cluster ids are joined from their three parts.
 */
#include "infra/morvelin_api/common/clients.h"

#include <cstdlib>
#include <mutex>

#include "core/strconv.h"
#include "infra/http_ex/retry.h"
#include "infra/log/log.h"
#include "infra/morvelin_api/common/api_error.h"

namespace morvelin::common {
namespace {

constexpr const char* kMaxConnEnv = "MORVELIN_MAX_CONN";

// The shared clients differ only in the two time-outs passed in; a setting changed here changes
// both.
http_ex::ClientOptions SharedOptions(Duration headers, Duration overall, int perHost) {
  http_ex::ClientOptions o;
  o.connectTimeout = Seconds(55);
  o.keepAlive = Seconds(55);
  o.tlsHandshakeTimeout = Seconds(10);
  o.responseHeaderTimeout = headers;
  o.expectContinueTimeout = Seconds(10);
  o.idleConnTimeout = Seconds(90);
  o.maxConnsPerHost = perHost;
  o.maxIdleHandles = 100;
  o.timeout = overall;
  o.followRedirects = false;
  o.tls = http_ex::GetHttpTransportTlsConf();
  return o;
}

struct Shared {
  std::shared_ptr<http_ex::HttpClient> def;
  std::shared_ptr<http_ex::HttpClient> longRunning;
};

Shared& Clients() {
  // A function-local static is initialised exactly once, even when several threads make the first
  // call together. The limit is read once for both clients, so a bad value is logged once, not
  // twice.
  static Shared s = [] {
    int perHost = PerHostConnLimitFromEnv();
    Shared out;
    out.def = std::make_shared<http_ex::HttpClient>(SharedOptions(Seconds(30), Seconds(55), perHost));
    out.longRunning =
        std::make_shared<http_ex::HttpClient>(SharedOptions(Seconds(600), Seconds(600), perHost));
    return out;
  }();
  return s;
}

}  // namespace

int PerHostConnLimitFromEnv() {
  constexpr int kDefault = 5000, kMin = 50, kMax = 8000;
  const char* v = std::getenv(kMaxConnEnv);
  if (v == nullptr || *v == '\0') return kDefault;
  auto n = strconv::Atoi(v);
  if (!n) {
    log::Warnf("invalid value {} {}, Error: {}", kMaxConnEnv, v, n.error().Message());
    // Text that is not a number gives the default 5000, whereas a number out of range goes to the
    // nearest bound: "10" gives 50, "9000" gives 8000.
    return kDefault;
  }
  if (*n < kMin) {
    log::Warnf("{} too low ({}), clamping to {}", kMaxConnEnv, *n, kMin);
    return kMin;
  }
  if (*n > kMax) {
    log::Warnf("{} too high ({}), clamping to {}", kMaxConnEnv, *n, kMax);
    return kMax;
  }
  // The bounds were checked before this cast, so the value converted lies within 50..8000.
  return static_cast<int>(*n);
}

std::shared_ptr<http_ex::HttpClient> DefaultHTTPClient() { return Clients().def; }
std::shared_ptr<http_ex::HttpClient> LongRunningHTTPClient() { return Clients().longRunning; }

std::shared_ptr<http_ex::HttpClient> NewBoundedHTTPClient(Duration timeout) {
  // Must come before the fields are filled, as each of them copies this value.
  if (timeout.ns <= 0) timeout = Seconds(5);
  http_ex::ClientOptions o;
  o.connectTimeout = timeout;
  o.keepAlive = timeout;
  o.tlsHandshakeTimeout = timeout;
  o.responseHeaderTimeout = timeout;
  o.expectContinueTimeout = timeout;
  o.idleConnTimeout = timeout;
  o.timeout = timeout;
  o.maxIdleHandles = 8;
  o.maxConnsPerHost = 16;
  o.followRedirects = false;
  o.tls = http_ex::GetHttpTransportTlsConf();
  return std::make_shared<http_ex::HttpClient>(o);
}

void RefreshDefaultHTTPClientsTLS() {
  // Read once so that both clients get the same trust. The client objects stay the same, so
  // holders of their pointers see the change too; clients from NewBoundedHTTPClient are not
  // reached.
  http_ex::TlsConfig tls = http_ex::GetHttpTransportTlsConf();
  Clients().def->SetTls(tls);
  Clients().longRunning->SetTls(tls);
}

Result<std::string> CreateClusterId(std::string_view accountId, std::string_view accessId,
                                    std::string_view clusterName) {
  if (accountId.empty())
    return Fail(NewError(ErrCodeBadRequest, "AccountID should be specified to create cluster id"));
  // The cluster name is checked before the access id, which decides the message when both are
  // empty.
  if (clusterName.empty()) {
    return Fail(NewError(ErrCodeBadRequest, "ClusterName should be specified to create cluster id"));
  }
  if (accessId.empty())
    return Fail(NewError(ErrCodeBadRequest, "AccessId should be specified to create cluster id"));
  return fmt::format("{}/{}/{}", accountId, accessId, clusterName);
}

}  // namespace morvelin::common
