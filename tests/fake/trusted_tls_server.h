// A FakeServer over TLS with a test CA of its own, which the program trusts
// (MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE) while the fixture lives.
//
//   fake::TrustedTlsServer s;
//   ASSERT_EQ(s.Start(), "");
//   s.server->Route("GET", "/api", fake::Reply::Json(200, "[]"));
#pragma once

#include <memory>
#include <string>

#include "core/scoped_env.h"
#include "fake/fake_server.h"

namespace morvelin::fake {

struct TrustedTlsServer {
  std::unique_ptr<TestPki> pki;
  std::unique_ptr<FakeServer> server;
  std::unique_ptr<testing::ScopedEnv> trust;

  // Empty text on success, else why the server did not start.
  std::string Start() {
    auto p = TestPki::Create();
    if (!p) return p.error().Message();
    pki = std::make_unique<TestPki>(std::move(*p));
    server = FakeServer::Start({.tls = true, .pki = pki.get()});
    if (!server) return "the TLS server did not start";
    trust = std::make_unique<testing::ScopedEnv>("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", pki->caCertPath.c_str());
    return "";
  }
};

}  // namespace morvelin::fake
