#include "certificate/ca_targets/sectigo.h"

#include "core/json.h"
#include "infra/http_ex/retry.h"

namespace morvelin::certificate::ca_targets::sectigo {

namespace {

struct errorResponse {
  int64_t Code = 0;
  std::string Description;
  void Reflect(reflect::Fields& f) {
    f("Code", Code, R"(json:"code")");
    f("Description", Description, R"(json:"description")");
  }
};

}  // namespace

std::string BaseURL() { return endpointSetting("MORVELIN_SECTIGO_URL", "https://cert-manager.com"); }

Result<void> ValidateParams(const types::SectigoTargetDetails* d) {
  if (d == nullptr) return Fail("empty Sectigo target");
  if (d->Username.empty()) return Fail("missing Sectigo Username");
  if (d->Password.empty()) return Fail("missing Sectigo Password");
  if (d->CustomerUri.empty()) return Fail("missing Sectigo CustomerUri");
  if (d->OrgId == 0) return Fail("missing Sectigo OrgId");
  if (d->CertificateProfileID == 0) return Fail("missing Sectigo CertificateProfileID");
  if (d->ExternalRequester.empty()) return Fail("missing Sectigo ExternalRequester");
  return validateCATimeout(d->Timeout);
}

sectigoClient::sectigoClient(std::string baseUrl, const types::SectigoTargetDetails& d)
    : username_(d.Username), password_(d.Password), customerUri_(d.CustomerUri), baseUrl_(std::move(baseUrl)) {
  http_ex::ClientOptions opts{.connectTimeout = Seconds(30), .keepAlive = Seconds(30), .timeout = d.Timeout,
                              .proxyFromEnvironment = true, .tls = http_ex::GetHttpTransportTlsConf()};
  httpClient_ = std::make_unique<http_ex::HttpClient>(std::move(opts));
}

void sectigoClient::attachAuthorizationHeaders(http_ex::HttpRequest& req) const {
  req.headers.emplace_back("Login", username_);
  req.headers.emplace_back("Password", password_);
  req.headers.emplace_back("Customeruri", customerUri_);
}

Result<std::vector<certificateDetails>> sectigoClient::listCertificateDetails() {
  http_ex::HttpRequest req{.method = "GET", .url = baseUrl_ + "/api/ssl/v1"};
  attachAuthorizationHeaders(req);
  auto sent = httpClient_->Do(http_ex::CancelContext::Background(), req);
  if (!sent) return Fail(Wrapf(sent.error(), "failed to send request: {}"));
  if (sent->bodyError) return Fail(Wrapf(*sent->bodyError, "failed to read response body: {}"));
  if (sent->status == 200) {
    std::vector<certificateDetails> list;
    if (auto r = json::Unmarshal(sent->body, list); !r) return Fail(Wrapf(r.error(), "failed to unmarshal response: {}"));
    return list;
  }
  errorResponse e;
  if (auto r = json::Unmarshal(sent->body, e); !r) {
    return Fail(Wrapf(r.error(), "failed to unmarshal error response: {}"));
  }
  return Fail("failed to list certificates: {}: code: {}, {}", sent->status, e.Code, e.Description);
}

Result<std::unique_ptr<sectigoClient>> newSectigoClient(const std::string& baseUrl, types::SectigoTargetDetails d) {
  auto c = std::make_unique<sectigoClient>(baseUrl, d);
  if (auto r = c->listCertificateDetails(); !r) return Fail(Wrapf(r.error(), "failed to connect to Sectigo: {}"));
  return c;
}

Result<std::unique_ptr<Client>> initClient(const types::SectigoTargetDetails* d, const std::string& baseUrl,
                                           CertValueReceiver receiver) {
  MORVELIN_TRY_VOID(ValidateParams(d));
  auto rest = newSectigoClient(baseUrl, *d);
  if (!rest) return Fail(Wrapf(rest.error(), "failed to create Sectigo client: {}"));
  auto c = std::make_unique<Client>();
  c->SectigoClient = std::move(*rest);
  c->mrvCertUpdater = std::move(receiver);
  c->validationTimeout = d->Timeout;
  return c;
}

}  // namespace morvelin::certificate::ca_targets::sectigo
