#include "remote/pingfed/pingfed.h"

#include <mutex>
#include <thread>

#include "core/gofmt.h"
#include "infra/http_ex/http_client.h"
#include "infra/morvelin_api/common/request.h"

namespace morvelin::pingfed {
namespace {

constexpr int kAttempts = 3;

struct Shared {
  std::mutex mu;
  bool built = false;
  Result<std::shared_ptr<http_ex::HttpClient>> client = Fail("not built");
  std::function<void(Duration)> sleep;
};

Shared& shared() {
  static Shared s;
  return s;
}

void Pause(Duration d) {
  std::function<void(Duration)> sleep;
  {
    std::lock_guard lock(shared().mu);
    sleep = shared().sleep;
  }
  if (sleep) return sleep(d);
  std::this_thread::sleep_for(std::chrono::nanoseconds(d.Nanoseconds()));
}

Result<std::shared_ptr<http_ex::HttpClient>> BuildClient() {
  http_ex::ClientOptions opts;
  opts.timeout = Seconds(300);
  const char* cert = std::getenv("PING_FEDERATE_CERTIFICATE");
  if (cert != nullptr && *cert != '\0') {
    // A value that is not base64 of PEM certificates is refused rather than
    // silently replaced by the system's trust.
    auto pem = urlx::Base64StdDecode(cert);
    if (!pem || pem->find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
      return Fail("Failed to apply Ping Federate certificate");
    }
    opts.tls.rootsPem = *pem;
    opts.tls.systemRoots = false;
  }
  return std::make_shared<http_ex::HttpClient>(std::move(opts));
}

}  // namespace

Headers PingFederateRequestHeaders(std::string_view user, std::string_view password) {
  return {
      {"Content-Type", "application/json"},
      {"X-XSRF-Header", "PingFederate"},
      {"Authorization", "Basic " + urlx::Base64StdEncode(std::string(user) + ":" + std::string(password))},
  };
}

Result<std::shared_ptr<http_ex::HttpClient>> getPingFederateHttpClient() {
  auto& s = shared();
  std::lock_guard lock(s.mu);
  if (!s.built) {
    s.client = BuildClient();
    s.built = true;
  }
  return s.client;
}

Reply SendRequest(std::string_view baseUrl, std::string_view method, std::string_view path,
                  std::string_view action, const Headers& headers, std::string_view body, int expectedStatus,
                  const urlx::Values* query, const StopCheck& stop) {
  const std::string host = http_ex::UrlHost(baseUrl);
  if (host.empty()) return {"", Errorf("parse {}: no host in base URL", Q(std::string(baseUrl)))};
  const std::string requestPath = "/pf-admin-api/v1/" + std::string(path);
  auto client = getPingFederateHttpClient();
  if (!client) return {"", client.error()};

  common::APIConfig cfg;
  cfg.OptimiseDnsDisable = true;  // the admin API has no read replica
  common::ApiReply last;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    last = common::RequestAndCheckStatus("https", host, method, requestPath, query, body, &headers, action, *client,
                                         cfg, {expectedStatus});
    if (!last.Err) return {std::move(last.Body), std::nullopt};
    if (stop && stop(last.Body, *last.Err)) return {std::move(last.Body), std::move(last.Err)};
    if (attempt < kAttempts) Pause(Seconds(2 * attempt));
  }
  return {std::move(last.Body),
          Wrapf(*last.Err, "send request failed after {} attempts. {}", kAttempts)};
}

void ResetClientForTests() {
  std::lock_guard lock(shared().mu);
  shared().built = false;
  shared().client = Fail("not built");
}

void SetSleepForTests(std::function<void(Duration)> sleep) {
  std::lock_guard lock(shared().mu);
  shared().sleep = std::move(sleep);
}

}  // namespace morvelin::pingfed
