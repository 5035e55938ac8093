// The Venafi cloud service and a Trust Protection Platform on 127.0.0.1
// over TLS from a test CA, as far as a connector's authentication goes: the
// cloud checks the API key of GET /v1/useraccounts, the platform the bearer
// token of GET /vedauth/authorize/verify.
#pragma once

#include <memory>
#include <string>

#include "fake/fake_server.h"

namespace morvelin::fake {

class FakeVenafi {
 public:
  FakeVenafi() {
    pki = TestPki::Create().value();
    server = FakeServer::Start({.tls = true, .pki = &pki});
    server->Route("GET", "/v1/useraccounts", [this](const RecordedRequest& r) {
      if (r.Header("tppl-api-key") != apiKey) return Reply::Json(401, R"({"errors":[{"code":10501}]})");
      return Reply::Json(200, R"({"user":{"username":"ci@example.com"},"company":{"id":"c-1"}})");
    });
    server->Route("GET", "/vedauth/authorize/verify", [this](const RecordedRequest& r) {
      if (r.Header("Authorization") != "Bearer " + accessToken)
        return Reply::Json(401, R"({"error":"invalid_grant","error_description":"token is expired"})");
      return Reply::Json(200, R"({"application":"morvelin","expires_ietf":"2030-01-01T00:00:00Z"})");
    });
  }
  std::string apiKey = "cloud-api-key", accessToken = "tpp-access-token";
  TestPki pki;
  std::unique_ptr<FakeServer> server;
};

}  // namespace morvelin::fake
