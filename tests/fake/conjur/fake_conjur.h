// A Conjur server for tests: HTTPS on 127.0.0.1 with a throw-away CA. Every
// POST under /authn/ is a login: the good API key gets a token, any other
// key a 401 with an empty body.
#pragma once

#include <memory>
#include <string>

#include "fake/fake_server.h"

namespace morvelin::fake {

struct FakeConjur {
  TestPki pki;
  std::unique_ptr<FakeServer> server;
  // The token a good login returns.
  static constexpr const char* kToken = R"({"protected":"e30","payload":"e30","signature":"c2ln"})";

  static Result<std::unique_ptr<FakeConjur>> Start(std::string goodKey) {
    auto conjur = std::make_unique<FakeConjur>();
    auto pki = TestPki::Create();
    if (!pki) return Fail(pki.error());
    conjur->pki = std::move(*pki);
    conjur->server = FakeServer::Start({.tls = true, .pki = &conjur->pki});
    if (!conjur->server) return Fail("cannot start the fake Conjur server");
    conjur->server->Route("POST", "/authn/*", [goodKey](const RecordedRequest& r) {
      return r.body == goodKey ? Reply::Json(200, kToken) : Reply::Json(401, "");
    });
    return conjur;
  }
};

}  // namespace morvelin::fake
