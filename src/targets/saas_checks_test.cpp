#include "targets/saas_checks.h"

#include <gtest/gtest.h>

#include "core/scoped_env.h"
#include "fake/connector_services.h"
#include "fake/winrm/fake_winrm.h"
#include "remote/pingfed/pingfed.h"
#include "targets/validate_params.h"
#include "targets/windows_connector.h"

namespace morvelin::targets {
namespace {

using fake::HttpsService;
using testing::ScopedEnv;

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

constexpr const char* kEnd = "END-OF-BODY";

class OktaAgainstFake : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(okta_.Start(), "");
    trust_ = std::make_unique<ScopedEnv>("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", okta_.CaCertPath().c_str());
  }
  Details target(std::string url, std::string token) const {
    Details d;
    d.OktaTargetDetails.emplace();
    d.OktaTargetDetails->OktaURL = std::move(url);
    d.OktaTargetDetails->OktaApiToken = std::move(token);
    return d;
  }
  fake::OktaService okta_;
  std::unique_ptr<ScopedEnv> trust_;
  ScopedEnv private_{"MORVELIN_PUBLIC", nullptr};
};

TEST_F(OktaAgainstFake, StatusesGiveTheirMessagesWithoutTheLongBody) {
  struct Case {
    std::string token, err;
  } cases[] = {
      {fake::OktaService::kToken, ""},
      {"wrong-Gh5Zs2Vt8M", "okta authentication failed (HTTP 401): check api token"},
      {fake::OktaService::kViewerToken, "okta authentication failed (HTTP 403): check api token"},
      {fake::OktaService::kBrokenToken, "okta connectivity check failed: HTTP 500: " + std::string(8192 - 0, 'x')},
  };
  for (const auto& c : cases) {
    auto d = target(okta_.BaseUrl(), c.token);
    EXPECT_EQ(errorOf(validateTargetByType("okta", &d, false)), c.err) << c.token;
  }
}

TEST_F(OktaAgainstFake, TrailingSlashesGiveOneBeforeTheUsersPath) {
  auto d = target(okta_.BaseUrl() + "/okta//", fake::OktaService::kToken);
  ASSERT_EQ(errorOf(validateTargetByType("okta", &d, false)), "");
  auto reqs = okta_.Server().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/okta/api/v1/users?limit=1");
  EXPECT_EQ(reqs[0].Header("Authorization"), std::string("SSWS ") + fake::OktaService::kToken);
  EXPECT_EQ(reqs[0].Header("Accept"), "application/json");
}

TEST_F(OktaAgainstFake, TheRequiredCheckComesFirst) {
  auto d = target(" ", " ");
  EXPECT_EQ(errorOf(validateTargetByType("okta", &d, false)), "missing required parameter - api token");
  EXPECT_TRUE(okta_.Server().Requests().empty());
}

class KeycloakAgainstFake : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(keycloak_.Start(), "");
    trust_ = std::make_unique<ScopedEnv>("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", keycloak_.CaCertPath().c_str());
  }
  Details target(std::string realm, std::string clientID) const {
    Details d;
    d.KeycloakTargetDetails.emplace();
    auto& k = *d.KeycloakTargetDetails;
    k.KeycloakURL = keycloak_.BaseUrl() + "/";
    k.KeycloakRealm = std::move(realm);
    k.KeycloakClientID = std::move(clientID);
    k.KeycloakClientSecret = fake::KeycloakService::kSecret;
    return d;
  }
  fake::KeycloakService keycloak_;
  std::unique_ptr<ScopedEnv> trust_;
  ScopedEnv private_{"MORVELIN_PUBLIC", nullptr};
};

TEST_F(KeycloakAgainstFake, StatusesGiveTheirMessagesWithTheTrimmedFirstBytes) {
  const std::string first(8192 - 2, 'x');  // the body starts with two blanks
  struct Case {
    std::string client, err;
  } cases[] = {
      {fake::KeycloakService::kClientID, ""},
      {"someone", "keycloak authentication failed (HTTP 401): check client id/secret: " + first},
      {fake::KeycloakService::kViewerClientID, "keycloak authentication failed (HTTP 403): check client id/secret: " + first},
      {fake::KeycloakService::kBrokenClientID, "keycloak connectivity check failed: HTTP 500: " + first},
  };
  for (const auto& c : cases) {
    auto d = target("main", c.client);
    EXPECT_EQ(errorOf(validateTargetByType("keycloak", &d, false)), c.err) << c.client;
  }
}

TEST_F(KeycloakAgainstFake, TheRealmIsOnePathSegmentAndTheFormIsSorted) {
  auto d = target("my realm/x", fake::KeycloakService::kClientID);
  ASSERT_EQ(errorOf(validateTargetByType("keycloak", &d, false)), "");
  auto reqs = keycloak_.Server().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/realms/my%20realm%2Fx/protocol/openid-connect/token");
  EXPECT_EQ(reqs[0].body, "client_id=kc-client&client_secret=kc-S3cret+%2B%2F%26&grant_type=client_credentials");
}

TEST(PublicGateway, OktaAndKeycloakAtInternalAddressesAreRefusedBeforeAnyConnection) {
  fake::OktaService okta;
  fake::KeycloakService keycloak;
  ASSERT_EQ(okta.Start(), "");
  ASSERT_EQ(keycloak.Start(), "");
  ScopedEnv trust("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", okta.CaCertPath().c_str());
  ScopedEnv pub("MORVELIN_PUBLIC", "");
  Details o;
  o.OktaTargetDetails.emplace();
  o.OktaTargetDetails->OktaURL = okta.BaseUrl();
  o.OktaTargetDetails->OktaApiToken = "wrong-Gh5Zs2Vt8M";
  Details k;
  k.KeycloakTargetDetails.emplace();
  k.KeycloakTargetDetails->KeycloakURL = "https://localhost:" + std::to_string(keycloak.Server().Port());
  k.KeycloakTargetDetails->KeycloakRealm = "main";
  k.KeycloakTargetDetails->KeycloakClientID = "someone";
  k.KeycloakTargetDetails->KeycloakClientSecret = "secret";
  const std::string oErr = errorOf(validateTargetByType("okta", &o, false));
  const std::string kErr = errorOf(validateTargetByType("keycloak", &k, false));
  EXPECT_EQ(oErr, "failed to reach okta at " + okta.BaseUrl() +
                      "/api/v1/users?limit=1: okta: connections to 127.0.0.1 are not allowed from this gateway");
  EXPECT_EQ(kErr, "failed to reach keycloak at " + k.KeycloakTargetDetails->KeycloakURL +
                      "/realms/main/protocol/openid-connect/token: keycloak: connections to localhost are not allowed "
                      "from this gateway");
  EXPECT_TRUE(okta.Server().Requests().empty());
  EXPECT_TRUE(keycloak.Server().Requests().empty());
}

class PingAgainstFake : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ping_.Start(), "");
    cert_ = std::make_unique<ScopedEnv>("PING_FEDERATE_CERTIFICATE", ping_.CaCertBase64().c_str());
    pingfed::ResetClientForTests();
    pingfed::SetSleepForTests([](Duration) {});
  }
  void TearDown() override {
    pingfed::SetSleepForTests({});
    pingfed::ResetClientForTests();
  }
  fake::PingFederateService ping_;
  std::unique_ptr<ScopedEnv> cert_;
};

TEST_F(PingAgainstFake, TheAccountOfThePrivilegedUserIsReadOnTheAdministrativePort) {
  types::PingTargetDetails d{"https://127.0.0.1", HttpsService::kUser, HttpsService::kPassword,
                             std::to_string(ping_.Port()), "9031"};
  auto account = ping::getAdminAccount(d);
  ASSERT_TRUE(account) << account.error().Message();
  EXPECT_EQ(account->Username, HttpsService::kUser);
  EXPECT_TRUE(account->Active);
  EXPECT_EQ(account->Roles, std::vector<std::string>{"ADMINISTRATOR"});
  auto reqs = ping_.Server().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, std::string("/pf-admin-api/v1/administrativeAccounts/") + HttpsService::kUser);
}

TEST_F(PingAgainstFake, FailuresAreWrapped) {
  types::PingTargetDetails d{"https://127.0.0.1", HttpsService::kUser, "wrong-Gh5Zs2Vt8M", std::to_string(ping_.Port()), ""};
  auto bad = ping::getAdminAccount(d);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("PingFederate failed to get Admin account: ")) << bad.error().Message();
  EXPECT_EQ(bad.error().Message().find("wrong-Gh5Zs2Vt8M"), std::string::npos);

  ping_.Server().Enqueue(fake::Reply::Json(200, "[not json"));
  d.UserPassword = HttpsService::kPassword;
  auto unparsable = ping::getAdminAccount(d);
  ASSERT_FALSE(unparsable);
  EXPECT_TRUE(unparsable.error().Message().starts_with("PingFederate failed to unmarshall Admin account: "))
      << unparsable.error().Message();
}

TEST_F(PingAgainstFake, TheLiveCheckRefusesAnInternalHostBeforeAnyRequest) {
  Details d;
  d.PingTargetDetails = types::PingTargetDetails{"https://127.0.0.1", HttpsService::kUser, HttpsService::kPassword, "", ""};
  EXPECT_EQ(errorOf(validateTargetByType("ping", &d, false)), "invalid PingFederate URL");
  EXPECT_TRUE(ping_.Server().Requests().empty());
}

class WindowsAgainstFake : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pki = fake::TestPki::Create();
    ASSERT_TRUE(pki) << pki.error().Message();
    pki_ = std::make_unique<fake::TestPki>(std::move(*pki));
    host_ = fake::FakeWinrm::Start({.tls = true, .pki = pki_.get()});
    ASSERT_NE(host_, nullptr);
    windows::InstallConnectivityCheck();
  }
  Details target() const {
    Details d;
    d.WindowsTargetDetails.emplace();
    auto& w = *d.WindowsTargetDetails;
    w.Hostname = "127.0.0.1";
    w.Port = std::to_string(host_->Port());
    w.Username = "alice";
    w.Password = "s3cret";
    w.UseTLS = true;
    w.Certificate = pki_->caCertPem;
    return d;
  }
  // The native client: the process's runner is made once, from this.
  ScopedEnv client_{"MORVELIN_WINRM_CLIENT", "go"};
  std::unique_ptr<fake::TestPki> pki_;
  std::unique_ptr<fake::FakeWinrm> host_;
};

TEST_F(WindowsAgainstFake, HostnameMustPrintSomething) {
  host_->OnCommand([](const fake::WinrmCall&) { return fake::WinrmReply{.stdoutData = "WIN-01\r\n"}; });
  auto d = target();
  EXPECT_EQ(errorOf(validateTargetByType("windows", &d, false)), "");
  // The native client already treats a command that prints nothing as failed.
  host_->OnCommand([](const fake::WinrmCall&) { return fake::WinrmReply{}; });
  const std::string silent = errorOf(validateTargetByType("windows", &d, false));
  EXPECT_TRUE(silent == "failed to validate windows server connectivity" ||
              silent.starts_with("failed to run command on server: 127.0.0.1:" + d.WindowsTargetDetails->Port))
      << silent;
  auto calls = host_->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].commandLine, "hostname");
  EXPECT_EQ(calls[1].commandLine, "hostname");
}

TEST_F(WindowsAgainstFake, AWrongPasswordNamesTheEndpointButNotThePassword) {
  auto d = target();
  d.WindowsTargetDetails->Password = "n0t-the-passw0rd";
  const std::string err = errorOf(validateTargetByType("windows", &d, false));
  EXPECT_TRUE(err.starts_with("failed to run command on server: 127.0.0.1:" + d.WindowsTargetDetails->Port + ", Error: "))
      << err;
  EXPECT_EQ(err.find("n0t-the-passw0rd"), std::string::npos);
}

TEST_F(WindowsAgainstFake, AParentTargetRecordGetsTheRequiredCheckOnly) {
  auto d = target();
  d.WindowsTargetDetails->ConnectionType = types::TargetAuthType("parent_target");
  EXPECT_EQ(errorOf(validateTargetByType("windows", &d, false)), "");
  EXPECT_EQ(host_->RequestCount(), 0u);
  d.WindowsTargetDetails->Hostname.clear();
  EXPECT_NE(errorOf(validateTargetByType("windows", &d, false)), "");
}

}  // namespace
}  // namespace morvelin::targets
