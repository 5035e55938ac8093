// A certificate REST API on 127.0.0.1 over HTTPS (test CA) that asks for a
// client certificate: POST /login answers the one account it knows with a
// fresh bearer token ("token-1", "token-2", ...) and any other credentials
// with 401 problem JSON; GET /validationpolicy answers the latest token with
// kPolicy and any other with 401. Scripted answers go through
// Server().Enqueue; Logins() counts the login requests.
#pragma once

#include <openssl/pem.h>

#include <atomic>
#include <memory>
#include <string>

#include "fake/fake_server.h"
#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::fake {

class AtlasService {
 public:
  static constexpr const char* kAPIKey = "atlas-key";
  static constexpr const char* kAPISecret = "atlas-Secr3t";
  static constexpr const char* kPolicy =
      R"({"validity":{"secondsmin":3600,"secondsmax":7776000,"not_before_negative_skew":120,)"
      R"("not_before_positive_skew":3600,"issuer_expiry":0},"subject_dn":{"common_name":{"presence":"REQUIRED",)"
      R"("format":"^.*$"},"extra_attributes":{}},"public_key":{"key_type":"RSA","allowed_lengths":[2048,4096],)"
      R"("key_format":"PKCS10"},"public_key_signature":"FORBIDDEN","custom_extensions":{}})";

  // A client certificate and RSA key (PKCS#1 PEM) the service's CA signed.
  struct ClientPair {
    std::string certPem, keyPem;
  };

  // Empty text on success, else why the server did not start.
  std::string Start(bool requireClientCert = true) {
    auto pki = TestPki::Create();
    if (!pki) return pki.error().Message();
    pki_ = std::make_unique<TestPki>(std::move(*pki));
    server_ = FakeServer::Start({.tls = true, .pki = pki_.get(), .requireClientCert = requireClientCert});
    if (!server_) return "the certificate API did not start";
    auto state = state_;
    server_->Route("POST", "/login", [state](const RecordedRequest& r) {
      const int n = ++state->logins;
      const bool known = r.body == std::string(R"({"api_key":")") + kAPIKey + R"(","api_secret":")" + kAPISecret + "\"}";
      if (!known) return Problem(401, "invalid credentials");
      state->token = n;
      return Reply::Json(200, R"({"access_token":"token-)" + std::to_string(n) + "\"}");
    });
    server_->Route("GET", "/validationpolicy", [state](const RecordedRequest& r) {
      if (r.Header("Authorization") != "Bearer token-" + std::to_string(state->token.load())) {
        return Problem(401, "token expired");
      }
      return Reply::Json(200, kPolicy);
    });
    return "";
  }

  static Reply Problem(int status, const std::string& description) {
    Reply r = Reply::Json(status, R"({"description":")" + description + "\"}");
    r.contentType = "application/problem+json; charset=utf-8";
    return r;
  }

  ClientPair RsaClient() const {
    BIO* kb = BIO_new_mem_buf(pki_->caKeyPem.data(), static_cast<int>(pki_->caKeyPem.size()));
    pki_testing::TestKey caKey{
        std::shared_ptr<EVP_PKEY>(PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr), EVP_PKEY_free)};
    BIO_free(kb);
    BIO* cb = BIO_new_mem_buf(pki_->caCertPem.data(), static_cast<int>(pki_->caCertPem.size()));
    pki_testing::TestCert caCert{std::shared_ptr<X509>(PEM_read_bio_X509(cb, nullptr, nullptr, nullptr), X509_free)};
    BIO_free(cb);
    const auto key = pki_testing::NewRsaKey();
    const auto cert = pki_testing::MakeCert(key, {.commonName = "atlas client", .serial = 7}, &caKey, &caCert);
    return {cert.Pem(), key.PrivatePem()};
  }

  std::string BaseUrl() const { return server_->BaseUrl(); }
  const TestPki& Pki() const { return *pki_; }
  FakeServer& Server() { return *server_; }
  int Logins() const { return state_->logins.load(); }

 private:
  struct State {
    std::atomic<int> logins{0};
    std::atomic<int> token{0};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::unique_ptr<TestPki> pki_;
  std::unique_ptr<FakeServer> server_;
};

}  // namespace morvelin::fake
