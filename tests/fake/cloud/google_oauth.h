// Google's OAuth 2.0 token endpoint on 127.0.0.1 over TLS from a test CA,
// for the JWT-bearer grant of the GCP connectors. It verifies the RS256
// assertion with the service account's public key and its claims (issuer,
// audience = this endpoint, one hour of life, the scope) before it answers.
// The grant comes in the query or as a form body.
// While it lives the token endpoint setting and the product's trusted
// certificates point at it.
//
//   fake::FakeGoogleToken google(key.publicPem, "sa@p.iam.gserviceaccount.com");
//   google.server->Enqueue({.status = 503});   // one busy answer first
#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/scoped_env.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "platform/endpoints.h"
#include "platform/platform_testing.h"

namespace morvelin::fake {

class FakeGoogleToken {
 public:
  FakeGoogleToken(std::string publicPem, std::string email)
      : publicPem_(std::move(publicPem)), email_(std::move(email)) {
    pki = TestPki::Create().value();
    server = FakeServer::Start({.tls = true, .pki = &pki});
    trust_ = std::make_unique<testing::ScopedEnv>("MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA", pki.caCertPem.c_str());
    platform::SetEndpoints(platform::Endpoints{.gcpOAuthToken = Url()});
    server->Route("POST", "/token", [this](const RecordedRequest& r) { return Handle(r); });
  }
  ~FakeGoogleToken() { platform::SetEndpoints(std::nullopt); }

  std::string Url() const { return server->BaseUrl() + "/token"; }
  // The claims of every assertion that verified, in order.
  std::vector<nlohmann::json> Claims() {
    std::lock_guard lock(mu_);
    return claims_;
  }

  std::string accessToken = "ya29.gke-token";
  TestPki pki;
  std::unique_ptr<FakeServer> server;

 private:
  static std::string Segment(const std::string& jwt, int n) {
    size_t b = 0;
    for (int i = 0; i < n; i++) b = jwt.find('.', b) + 1;
    return jwt.substr(b, jwt.find('.', b) - b);
  }
  static Reply Refuse(const std::string& description) {
    return Reply::Json(400, nlohmann::json{{"error", "invalid_grant"}, {"error_description", description}}.dump());
  }

  Reply Handle(const RecordedRequest& r) {
    // The parameters in the query, or else as a form body; never both.
    std::map<std::string, std::vector<std::string>> params = r.query;
    if (!r.body.empty()) {
      if (!r.query.empty() || r.Header("Content-Type") != "application/x-www-form-urlencoded")
        return Refuse("Invalid grant_type");
      params = urlx::ParseQuery(r.body).value_or(urlx::Values{});
    }
    auto one = [&](const char* k) {
      auto it = params.find(k);
      return it != params.end() && it->second.size() == 1 ? it->second[0] : std::string();
    };
    if (one("grant_type") != "urn:ietf:params:oauth:grant-type:jwt-bearer") return Refuse("Invalid grant_type");
    const std::string jwt = one("assertion");
    auto header = urlx::Base64RawURLDecode(Segment(jwt, 0));
    auto payload = urlx::Base64RawURLDecode(Segment(jwt, 1));
    auto sig = urlx::Base64RawURLDecode(Segment(jwt, 2));
    if (!header || !payload || !sig || *header != R"({"alg":"RS256","typ":"JWT"})" ||
        !platform::testing::VerifyRsaSha256(publicPem_, jwt.substr(0, jwt.rfind('.')), *sig))
      return Refuse("Invalid JWT Signature.");
    auto claims = nlohmann::json::parse(*payload, nullptr, false);
    if (!claims.is_object() || claims.value("iss", "") != email_ || claims.value("aud", "") != Url() ||
        claims.value("exp", 0) != claims.value("iat", 0) + 3600 ||
        claims.value("scope", "") != "https://www.googleapis.com/auth/cloud-platform")
      return Refuse("Invalid JWT claims.");
    {
      std::lock_guard lock(mu_);
      claims_.push_back(claims);
    }
    return Reply::Json(200, nlohmann::json{{"access_token", accessToken}, {"expires_in", 3599},
                                           {"token_type", "Bearer"}}.dump());
  }

  std::string publicPem_, email_;
  std::mutex mu_;
  std::vector<nlohmann::json> claims_;
  std::unique_ptr<testing::ScopedEnv> trust_;
};

}  // namespace morvelin::fake
