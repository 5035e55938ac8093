// Test support: caller credentials as the gateway receives them, and the
// authentication service with an ES256 signing key whose account-service
// credentials the gateway's credential check accepts (its hooks point at the
// service for the fixture's life).
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "core/gotime.h"
#include "core/json.h"
#include "core/urlx.h"
#include "fake/auth/fake_auth.h"
#include "gateway/requests/request.h"
#include "gateway/requests/runtime_hooks.h"
#include "infra/jwt/jwt.h"
#include "infra/morvelin_api/auth/api.h"

namespace morvelin::gateway::requests::testing {

inline std::string B64Creds(const Credentials& c) { return urlx::Base64StdEncode(*json::Marshal(c)); }

inline Credentials Creds(const std::string& duz, int64_t secondsLeft) {
  Credentials c;
  c.AuthAccessCredentials = "auth-part";
  c.DUZAccessCredentials = duz;
  c.KFMsAccessCredentials = "kfm-part";
  c.Expiry = Time::Now().UnixSeconds() + secondsLeft;
  return c;
}

// The authentication service with an ES256 signing key, and account-service
// credentials it signed.
struct SigningAuth {
  std::unique_ptr<fake::FakeAuthService> svc = fake::FakeAuthService::Start();
  jwt::Key priv;
  SigningAuth() {
    EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    unsigned char* der = nullptr;
    int len = i2d_PUBKEY(k, &der);
    std::string spki = urlx::Base64StdEncode(std::string(reinterpret_cast<char*>(der), len));
    OPENSSL_free(der);
    priv = jwt::Key::FromPkeyRef(k, true);
    EVP_PKEY_free(k);
    svc->Server().Route("GET", "/public-signing-key/kid-gw",
                        fake::Reply::Json(200, R"({"expires":0,"pub_key_val":")" + spki + R"("})"));
    Credentials gwCreds = Creds("gw", 3600);
    auto api = auth::NewAPI(svc->BaseUrl(), {auth::WithStaticCredsAccess(gwCreds)});
    UpdateHooks([api](RuntimeHooks& h) {
      h.ValidateAuthAPI = [] { return true; };
      h.AuthApi = [api] { return api; };
      h.VersionText = [] { return std::string("1.2.3.abc"); };
    });
  }
  ~SigningAuth() {
    UpdateHooks([](RuntimeHooks& h) {
      h.ValidateAuthAPI = nullptr;
      h.AuthApi = nullptr;
      h.VersionText = nullptr;
    });
  }
  std::string Duz(const std::string& accessId) {
    auth::Claims c;
    c.AccessId = accessId;
    c.AccessRulesType = types::AccessRulesType("api_key");
    c.SigningKeyId = "kid-gw";
    c.Nonce = "0123456789abcdef";
    c.Type = std::string(auth::kTokenTypeMorvelinAuth);
    c.Attaches = R"({"account_id":"acc-1"})";
    c.SubjectParams = "{}";
    c.StandardClaims.Audience = "Morvelin_DUZ";
    c.StandardClaims.IssuedAt = Time::Now().UnixSeconds() - 10;
    c.StandardClaims.ExpiresAt = Time::Now().UnixSeconds() + 600;
    return *jwt::NewWithClaims(jwt::GetSigningMethod("ES256"), c).SignedString(priv);
  }
};

}  // namespace morvelin::gateway::requests::testing
