// The Microsoft Entra token endpoint on 127.0.0.1 over TLS from a test CA,
// for the tests of the Azure connectors. The three clouds' authorities are
// set to "<base>/public", "<base>/china" and "<base>/usgov" of one server,
// so a test reads which cloud a request reached; the product's trusted
// certificates name the test CA while it lives.
//
//   fake::FakeEntra entra;
//   entra.secrets["app-1"] = "s3cret";      // client id -> its secret
//   entra.assertions["app-2"] = "jwt";      // client id -> its federated token
//   ... entra.Requests() ...
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/scoped_env.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "platform/endpoints.h"

namespace morvelin::fake {

class FakeEntra {
 public:
  struct Seen {
    std::string cloud;  // "public", "china", "usgov", "imds"
    std::string tenant;
    urlx::Values form;
  };

  FakeEntra() {
    pki = TestPki::Create().value();
    server = FakeServer::Start({.tls = true, .pki = &pki});
    trust_ = std::make_unique<testing::ScopedEnv>("MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA", pki.caCertPem.c_str());
    const std::string base = server->BaseUrl();
    platform::SetEndpoints(platform::Endpoints{.azureImds = base + "/imds",
                                               .azureAuthority = base + "/public",
                                               .azureChinaAuthority = base + "/china",
                                               .azureUSGovAuthority = base + "/usgov"});
    server->Route("*", "/*", [this](const RecordedRequest& r) { return Handle(r); });
  }
  ~FakeEntra() { platform::SetEndpoints(std::nullopt); }

  std::vector<Seen> Requests() {
    std::lock_guard lock(mu_);
    return seen_;
  }

  std::map<std::string, std::string> secrets;     // client id -> client secret
  std::map<std::string, std::string> assertions;  // client id -> federated token
  std::string managedIdentityToken = "mi-token";
  // Answer tokens without an expiry.
  bool zeroExpiry = false;

  TestPki pki;
  std::unique_ptr<FakeServer> server;

 private:
  Reply Token(const std::string& token) const {
    return Reply::Json(200, zeroExpiry ? R"({"token_type":"Bearer","access_token":")" + token + R"("})"
                                       : R"({"token_type":"Bearer","expires_in":3599,"access_token":")" + token +
                                             R"("})");
  }
  static Reply Refuse(const std::string& code) {
    return Reply::Json(401, R"({"error":")" + code + R"(","error_description":"AADSTS7000215: refused"})");
  }

  Reply Handle(const RecordedRequest& r) {
    // "/<cloud>/<tenant>/oauth2/v2.0/token" or "/imds/metadata/identity/oauth2/token".
    std::vector<std::string> parts;
    for (size_t p = 1, n; p <= r.path.size(); p = n + 1) {
      n = r.path.find('/', p);
      if (n == std::string::npos) n = r.path.size();
      parts.push_back(r.path.substr(p, n - p));
    }
    Seen s;
    s.cloud = parts.empty() ? "" : parts[0];
    s.form = urlx::ParseQuery(r.body).value_or(urlx::Values{});
    for (const auto& [k, v] : r.query) s.form[k] = v;
    if (parts.size() > 1 && s.cloud != "imds") s.tenant = parts[1];
    {
      std::lock_guard lock(mu_);
      seen_.push_back(s);
    }
    if (s.cloud == "imds") {
      if (r.Header("Metadata") != "true") return Reply::Json(400, R"({"error":"invalid_request"})");
      return Token(managedIdentityToken);
    }
    if (parts.size() != 5 || parts[2] != "oauth2" || parts[3] != "v2.0" || parts[4] != "token" || r.method != "POST")
      return Reply::Json(404, R"({"error":"not_found"})");
    auto one = [&](const char* k) { return s.form.contains(k) && s.form[k].size() == 1 ? s.form[k][0] : ""; };
    if (one("grant_type") != "client_credentials" || one("scope").empty()) return Refuse("invalid_request");
    const std::string client = one("client_id");
    if (auto it = secrets.find(client); it != secrets.end() && one("client_secret") == it->second)
      return Token("token-of-" + client);
    if (auto it = assertions.find(client); it != assertions.end() && one("client_assertion") == it->second &&
        one("client_assertion_type") == "urn:ietf:params:oauth:client-assertion-type:jwt-bearer")
      return Token("token-of-" + client);
    return Refuse("invalid_client");
  }

  std::mutex mu_;
  std::vector<Seen> seen_;
  std::unique_ptr<testing::ScopedEnv> trust_;
};

}  // namespace morvelin::fake
