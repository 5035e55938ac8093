// Test support: the fixture of the OAuth tests: a fake authorization server
// over HTTPS that the engine's client trusts, a recording logger, empty
// OAuth tables and hooks, and a configuration of the authorization-code
// flow for that server with a recording refresh-token persister.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/testing/skip.h"
#include "fake/oauth/oauth_server.h"
#include "gateway/kvt/oauth.h"
#include "infra/log/testing.h"

namespace morvelin::kvt::testing {

inline const http_ex::CancelContext bg = http_ex::CancelContext::Background();

class OAuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pki = fake::TestPki::Create();
    if (!pki) MORVELIN_SKIP_UNLESS_CI("no test CA: " + pki.error().Message());
    pki_ = std::move(*pki);
    as = fake::FakeOAuthServer::Start(pki_);
    if (!as) MORVELIN_SKIP_UNLESS_CI("the fake OAuth server could not start");
    oauthHTTPClient().SetTls({.rootsPem = pki_.caCertPem});
    log::SetLogger(logs);
    ResetOAuthStateForTesting();
    GatewayDeps() = {};
    cfg.MCPURL = as->McpURL();
    cfg.AuthType = "oauth_authorization_code";
    cfg.OAuthClientID = "client-1";
    cfg.OAuthClientSecret = "s3cret-client";
    cfg.TenantScope = "acc-1|item-1";
    cfg.SecretName = "/mcp/linear";
  }
  void TearDown() override {
    log::SetLogger(nullptr);
    oauthHTTPClient().SetTls({});
    SetOAuthClockForTesting(nullptr);
    GatewayDeps() = {};
    ResetOAuthStateForTesting();
  }
  // The sign-in the flow asks for.
  OAuthAuthRequiredError needSignIn(const StaticMCPConfig& c, const std::string& code = "", const std::string& state = "") {
    auto r = resolveAuthCodeToken(bg, c, code, state, persist);
    EXPECT_FALSE(r) << "got a token";
    if (r) return {};
    auto* need = r.error().As<OAuthAuthRequiredError>();
    EXPECT_NE(need, nullptr) << r.error().Message();
    if (need == nullptr) return {};
    EXPECT_TRUE(r.error().Is(ErrOAuthAuthorizationRequired()));
    EXPECT_EQ(r.error().Message(), "OAuth authorization required: " + need->AuthorizationURL);
    return *need;
  }
  void expectNothingSecretLogged() {
    for (const auto& l : logs->Lines()) {
      for (const char* s : {"s3cret-client", fake::FakeOAuthServer::kRefreshToken,
                            fake::FakeOAuthServer::kAccessTokenPrefix, fake::FakeOAuthServer::kCodePrefix}) {
        EXPECT_EQ(l.find(s), std::string::npos) << l;
      }
    }
  }

  fake::TestPki pki_;
  std::unique_ptr<fake::FakeOAuthServer> as;
  std::shared_ptr<log::testing::RecordingLogger> logs = std::make_shared<log::testing::RecordingLogger>();
  StaticMCPConfig cfg;
  std::vector<std::string> persisted;
  RefreshTokenPersister persist = [this](const http_ex::CancelContext&, const std::string& t) -> Result<void> {
    persisted.push_back(t);
    return {};
  };
};

}  // namespace morvelin::kvt::testing
