#include "remote/conjur/client.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/any.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/urlx.h"

namespace morvelin::remote::conjur {

namespace {

std::string TrimTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// Conjur explains a refusal in {"error":{"message":...}}; without one, the
// status line says enough.
std::string RefusalMessage(const http_ex::HttpResponse& resp) {
  if (auto doc = json::ParseAny(resp.body)) {
    if (const auto* top = doc->As<AnyMap>()) {
      if (auto it = top->find("error"); it != top->end()) {
        if (const auto* err = it->second.As<AnyMap>()) {
          if (auto m = err->find("message"); m != err->end()) {
            if (const auto* text = m->second.As<std::string>(); text != nullptr && !text->empty()) return *text;
          }
        }
      }
    }
  }
  return resp.statusLine;
}

}  // namespace

Result<std::unique_ptr<Client>> Client::New(Config config) {
  if (config.Account.empty()) return Fail("must specify an account");
  config.ApplianceURL = TrimTrailingSlashes(config.ApplianceURL);
  if (!config.ApplianceURL.starts_with("https://") && !config.ApplianceURL.starts_with("http://")) {
    return Fail("invalid appliance URL {}: must start with https:// or http://", Q(config.ApplianceURL));
  }
  http_ex::ClientOptions opts;
  opts.timeout = config.Timeout;
  if (!config.SSLCertPath.empty()) {
    std::ifstream in(config.SSLCertPath, std::ios::binary);
    if (!in) return Fail("cannot read the trust file {}", config.SSLCertPath);
    std::stringstream pem;
    pem << in.rdbuf();
    if (pem.str().find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
      return Fail("no certificate found in the trust file {}", config.SSLCertPath);
    }
    opts.tls.rootsPem = pem.str();
  }
  return std::unique_ptr<Client>(new Client(std::move(config), std::move(opts)));
}

Result<std::string> Client::Authenticate(const http_ex::CancelContext& ctx, std::string_view login,
                                         std::string_view apiKey) {
  http_ex::HttpRequest req;
  req.method = "POST";
  req.url = config_.ApplianceURL + "/authn/" + urlx::PathEscape(config_.Account) + "/" + urlx::PathEscape(login) +
            "/authenticate";
  req.headers = {{"Content-Type", "text/plain"}};
  req.body = apiKey;
  MORVELIN_TRY(resp, http_.Do(ctx, req));
  if (resp.status < 200 || resp.status > 299) {
    ConjurError e{resp.status, RefusalMessage(resp)};
    std::string text = e.Message;
    return Fail(Error::WithPayload(std::move(text), std::move(e)));
  }
  if (resp.bodyError) return Fail(*resp.bodyError);
  return std::move(resp.body);
}

Result<Built> GetClient(std::string_view account, std::string_view url, std::string_view login,
                        std::string_view apiKey) {
  Config config;
  config.Account = account;
  config.ApplianceURL = url;
  if (const char* path = std::getenv(kSslCertPathEnv)) config.SSLCertPath = path;
  auto client = Client::New(std::move(config));
  if (!client) return Fail(Wrapf(client.error(), "failed to create conjur client: {}"));
  return Built{std::move(*client), std::string(login), std::string(apiKey)};
}

}  // namespace morvelin::remote::conjur
