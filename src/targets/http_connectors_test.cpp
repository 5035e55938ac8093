#include "targets/http_connectors.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/scoped_env.h"
#include "core/testing/loopback_listener.h"
#include "core/urlx.h"
#include "fake/connector_services.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

using fake::HttpsService;
using testing::ScopedEnv;

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }
template <class T>
std::string errorOf(const Result<T>& r) {
  return r ? "" : r.error().Message();
}

TEST(SplunkConnector, TheTestedAddressComesFromTheTargetURL) {
  struct Case {
    std::string in, want, err;
  } cases[] = {
      {"https://splunk.example", "https://splunk.example:8089/services/server/info?output_mode=json", ""},
      {"https://[fd00::5]", "https://[fd00::5]:8089/services/server/info?output_mode=json", ""},
      {"https://splunk.example:8089/base//?b=2&a=x+y&output_mode=xml",
       "https://splunk.example:8089/base/services/server/info?a=x+y&b=2&output_mode=json", ""},
      {"http://splunk.example:9000/", "http://splunk.example:9000/services/server/info?output_mode=json", ""},
      {"https://splunk.example:8000", "",
       "splunk_url points to Splunk Web (port 8000); use the Splunk management API, typically https://<host>:8089"},
  };
  for (const auto& c : cases) {
    auto u = cli::URL::Parse(c.in).value();
    auto r = normalizeAndValidateSplunkURL(u);
    EXPECT_EQ(errorOf(r), c.err) << c.in;
    if (!r) continue;
    buildSplunkURL(u);
    EXPECT_EQ(u.String(), c.want) << c.in;
  }
}

TEST(SplunkConnector, Base64CredentialsAreDecodedOnlyWhenTheyReadAsText) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {urlx::Base64StdEncode("s3cr3t-token"), "s3cr3t-token"},
      {urlx::Base64StdEncode(std::string("\x01\x02\x03\x04x", 5)), urlx::Base64StdEncode(std::string("\x01\x02\x03\x04x", 5))},
      {urlx::Base64StdEncode(std::string("ab\0cd", 5)), urlx::Base64StdEncode(std::string("ab\0cd", 5))},
      {urlx::Base64StdEncode("\xff\xfe\xfd"), urlx::Base64StdEncode("\xff\xfe\xfd")},
      {"plain token", "plain token"},
      {"abcd", "abcd"},  // decodes to three unprintable bytes
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(splunkDecodeIfBase64(c.in), c.want) << c.in;
}

class SplunkAgainstFake : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(splunk_.Start(), ""); }
  types::SplunkTargetDetails target(std::string path = "") const {
    types::SplunkTargetDetails d;
    d.SplunkURL = splunk_.BaseUrl() + path;
    d.Username = HttpsService::kUser;
    d.Password = HttpsService::kPassword;
    return d;
  }
  fake::SplunkService splunk_;
};

TEST_F(SplunkAgainstFake, StatusesGiveTheirMessages) {
  struct Case {
    std::string name;
    void (*edit)(types::SplunkTargetDetails&);
    std::string err;
  } cases[] = {
      {"account", [](auto&) {}, ""},
      {"wrong password", [](auto& d) { d.Password = "nope"; },
       "splunk authentication failed (401 Unauthorized): check credentials"},
      {"viewer", [](auto& d) { d.Username = HttpsService::kViewer; },
       "splunk access denied (403 Forbidden): check user permissions"},
      {"other path", [](auto& d) { d.SplunkURL += "/other"; },
       "splunk connectivity test failed with status 404"},
      {"token", [](auto& d) {
         d.AuthMode = "Token";
         d.Token = fake::SplunkService::kToken;
         d.Password.clear();
       },
       ""},
  };
  for (const auto& c : cases) {
    auto d = target();
    c.edit(d);
    EXPECT_EQ(errorOf(SplunkTargetValidateWithConnectivity(&d)), c.err) << c.name;
  }
}

TEST_F(SplunkAgainstFake, ATrailingSlashAndABase64TokenAreSentAsTheServerExpects) {
  auto d = target("/splunk/?count=1");
  d.AuthMode = "token";
  d.Token = urlx::Base64StdEncode(fake::SplunkService::kToken);
  ASSERT_EQ(errorOf(splunkTestConnectivity(&d)), "");
  auto reqs = splunk_.Server().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/splunk/services/server/info?count=1&output_mode=json");
  EXPECT_EQ(reqs[0].Header("Authorization"), std::string("Splunk ") + fake::SplunkService::kToken);
  EXPECT_EQ(reqs[0].body, "");
}

TEST_F(SplunkAgainstFake, UseTLSVerifiesTheServerCertificate) {
  auto d = target();
  d.UseTLS = true;
  {
    ScopedEnv none("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", nullptr);
    ScopedEnv data("MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA", nullptr);
    const std::string err = errorOf(splunkTestConnectivity(&d));
    EXPECT_TRUE(err.starts_with("splunk connectivity test failed: Get \"" + splunk_.BaseUrl())) << err;
    EXPECT_EQ(err.find(HttpsService::kPassword), std::string::npos);
  }
  ScopedEnv trust("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", splunk_.CaCertPath().c_str());
  EXPECT_EQ(errorOf(splunkTestConnectivity(&d)), "");
}

TEST(SplunkConnector, TheLiveCheckRunsTheRequiredCheckFirst) {
  Details d;
  d.SplunkTargetDetails.emplace();
  d.SplunkTargetDetails->SplunkURL = "https://127.0.0.1:1";
  EXPECT_EQ(errorOf(validateTargetByType("splunk", &d, false)), "missing username for splunk target");
  d.SplunkTargetDetails->Username = "u";
  d.SplunkTargetDetails->Password = "p";
  EXPECT_TRUE(errorOf(validateTargetByType("splunk", &d, false)).starts_with("splunk connectivity test failed: "));
}

TEST(F5Connector, TheDeviceAnswerDecides) {
  fake::F5Device f5;
  ASSERT_EQ(f5.Start(), "");
  const std::string hostPort = f5.Server().HostPort();
  struct Case {
    std::string url, user, err;
  } cases[] = {
      {hostPort, HttpsService::kUser, ""},
      {f5.BaseUrl() + "/mgmt/tm/", HttpsService::kUser, ""},
      {hostPort, "intruder", "f5-big-ip authentication failed (status 401)"},
      {hostPort, HttpsService::kViewer, "f5-big-ip authentication failed (status 403)"},
      {f5.BaseUrl() + "/moved", HttpsService::kUser, "f5-big-ip connectivity check failed (status 302)"},
      {f5.BaseUrl() + "/elsewhere", HttpsService::kUser, "f5-big-ip connectivity check failed (status 404)"},
      {"   ", HttpsService::kUser, "missing required parameters - url"},
  };
  for (const auto& c : cases) {
    Details d;
    d.F5BigIpTargetDetails = types::F5BigIpTargetDetails{.Url = c.url, .Username = c.user, .Password = HttpsService::kPassword};
    EXPECT_EQ(errorOf(validateTargetByType("f5-big-ip", &d, false)), c.err) << c.url << " " << c.user;
  }
  auto reqs = f5.Server().Requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs[0].target, "/mgmt/tm/sys/version");
  EXPECT_EQ(reqs[0].Header("Authorization"), HttpsService::Basic(HttpsService::kUser, HttpsService::kPassword));
  EXPECT_EQ(reqs[1].target, "/mgmt/tm/sys/version");
  // The redirect is not followed.
  for (const auto& r : reqs) EXPECT_NE(r.path, "/login");
}

TEST(F5Connector, AnUnreachableDeviceIsAConnectionFailure) {
  types::F5BigIpTargetDetails d{.Url = "127.0.0.1:1", .Username = "u", .Password = "secret-pw-Xr9Fm2Jt6L"};
  const std::string err = errorOf(F5BigIpTargetValidateWithConnectivity(&d));
  EXPECT_TRUE(err.starts_with("failed to connect to f5-big-ip: Get \"https://127.0.0.1:1/mgmt/tm/sys/version\": "))
      << err;
  EXPECT_EQ(err.find("secret-pw-Xr9Fm2Jt6L"), std::string::npos);
}

TEST(ArtifactoryConnector, TheBaseURLEndsInASlash) {
  for (std::string in : {"https://art.example/artifactory", "https://art.example/artifactory/"}) {
    auto m = ArtifactoryClient(in, "u", "k", "");
    ASSERT_TRUE(m) << m.error().Message();
    EXPECT_EQ(m->BaseURL(), "https://art.example/artifactory/");
  }
}

TEST(ArtifactoryConnector, ThePingIsTheLiveCheck) {
  fake::ArtifactoryServer art;
  ASSERT_EQ(art.Start(), "");
  ScopedEnv trust("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", art.CaCertPath().c_str());
  Details d;
  d.ArtifactoryTargetDetails = types::ArtifactoryTargetDetails{
      .ArtifactoryAdminUsername = HttpsService::kUser,
      .ArtifactoryAdminApiKey = HttpsService::kPassword,
      .ArtifactoryBaseURL = art.BaseUrl() + "/artifactory"};
  EXPECT_EQ(errorOf(validateTargetByType("artifactory", &d, false)), "");
  auto reqs = art.Server().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/artifactory/api/system/ping");

  d.ArtifactoryTargetDetails->ArtifactoryAdminApiKey = "wrong-key";
  EXPECT_EQ(errorOf(validateTargetByType("artifactory", &d, false)),
            "artifactory ping failed: server response: 401 Unauthorized");
  d.ArtifactoryTargetDetails->ArtifactoryAdminApiKey.clear();
  EXPECT_EQ(errorOf(validateTargetByType("artifactory", &d, false)), "Invalid Artifactory Target Details");
}

TEST(ArtifactoryConnector, AFailedPingIsTriedThreeTimesMore) {
  fake::ArtifactoryServer art;
  ASSERT_EQ(art.Start(), "");
  ScopedEnv trust("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", art.CaCertPath().c_str());
  for (int i = 0; i < 4; ++i) art.Server().Enqueue({.status = 503});
  types::ArtifactoryTargetDetails d{.ArtifactoryAdminUsername = HttpsService::kUser,
                                    .ArtifactoryAdminApiKey = HttpsService::kPassword,
                                    .ArtifactoryBaseURL = art.BaseUrl()};
  EXPECT_EQ(errorOf(ArtifactoryClientFromTarget(&d)),
            "artifactory ping failed: server response: 503 Service Unavailable");
  EXPECT_EQ(art.Server().RequestCount(), 4u);
  art.Server().ClearRequests();
  for (int i = 0; i < 3; ++i) art.Server().Enqueue({.status = 502});
  EXPECT_EQ(errorOf(ArtifactoryClientFromTarget(&d)), "");
  EXPECT_EQ(art.Server().RequestCount(), 4u);
}

TEST(ArtifactoryConnector, ThePingEndsAtItsLimitWhenTheServerNeverAnswers) {
  local_server::LoopbackListener silent(local_server::NeverAnswer);
  auto m = ArtifactoryClient("http://127.0.0.1:" + std::to_string(silent.Port()), "u", "k", "");
  ASSERT_TRUE(m) << m.error().Message();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(errorOf(m->Ping(Milliseconds(300))), "artifactory ping timed out after 300ms");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(290));
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(GithubConnector, TheAppKeyAsPemOrBase64BuildsAClientThatSignsAppTokens) {
  const auto key = pki_testing::NewRsaKey();
  const std::string pem = key.PrivatePem();
  for (const std::string& given : {pem, urlx::Base64StdEncode(pem)}) {
    Details d;
    d.GithubTargetDetails = types::GithubTargetDetails{.GithubAppId = 4711, .GithubAppPrivateKey = given};
    EXPECT_EQ(errorOf(validateTargetByType("github", &d, false)), "");
    auto c = GithubClientFromTarget(&*d.GithubTargetDetails);
    ASSERT_TRUE(c) << c.error().Message();
    EXPECT_EQ(d.GithubTargetDetails->GithubBaseURL, "https://api.github.com/");
    EXPECT_EQ(c->baseURL, "https://api.github.com/");
    EXPECT_EQ(c->uploadURL, "https://api.github.com/");
    auto token = c->AppJWT();
    ASSERT_TRUE(token) << token.error().Message();
    jwt::StandardClaims claims;
    auto parsed = jwt::ParseWithClaims(*token, claims, [&](const jwt::Token&) -> Result<jwt::Key> {
      return jwt::ParsePublicKeyFromPEM(key.PublicPem());
    });
    ASSERT_TRUE(parsed) << parsed.error().Message();
    EXPECT_EQ(claims.Issuer, "4711");
    EXPECT_EQ(claims.ExpiresAt - claims.IssuedAt, 660);
  }
}

TEST(GithubConnector, BadDetailsFail) {
  Details d;
  d.GithubTargetDetails = types::GithubTargetDetails{.GithubAppId = 0, .GithubAppPrivateKey = "k"};
  EXPECT_EQ(errorOf(validateTargetByType("github", &d, false)), "some of github target details (app id/key) are missing");
  d.GithubTargetDetails->GithubAppId = 1;
  d.GithubTargetDetails->GithubAppPrivateKey = "not a key";
  EXPECT_FALSE(errorOf(validateTargetByType("github", &d, false)).empty());
  d.GithubTargetDetails->GithubAppPrivateKey = pki_testing::NewEcKey().PrivatePem();
  EXPECT_EQ(errorOf(validateTargetByType("github", &d, false)), "github app private key: not an RSA private key");
}

TEST(GitlabConnector, APrivateCATrustsOnlyItAndThePublicAddressIgnoresIt) {
  auto own = fake::TestPki::Create().value();
  auto other = fake::TestPki::Create().value();
  auto ownServer = fake::FakeServer::Start({.tls = true, .pki = &own});
  auto otherServer = fake::FakeServer::Start({.tls = true, .pki = &other});
  ASSERT_TRUE(ownServer && otherServer);
  ownServer->Route("GET", "/api/v4/version", fake::Reply::Json(200, "{}"));
  otherServer->Route("GET", "/api/v4/version", fake::Reply::Json(200, "{}"));

  Details d;
  d.GitlabTargetDetails = types::GitlabTargetDetails{.GitlabAccessToken = "glpat-x",
                                                     .GitlabURL = ownServer->BaseUrl() + "/",
                                                     .GitlabCertificate = urlx::Base64StdEncode(own.caCertPem)};
  EXPECT_EQ(errorOf(validateTargetByType("gitlab", &d, false)), "");
  auto c = GitlabClientFromTarget(&*d.GitlabTargetDetails);
  ASSERT_TRUE(c && c->http);
  EXPECT_EQ(c->privateToken, "glpat-x");
  const auto ctx = http_ex::CancelContext::Background();
  auto ok = c->http->Do(ctx, {.url = ownServer->BaseUrl() + "/api/v4/version"});
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(ok->status, 200);
  EXPECT_FALSE(c->http->Do(ctx, {.url = otherServer->BaseUrl() + "/api/v4/version"}));
  EXPECT_EQ(otherServer->RequestCount(), 0u);

  types::GitlabTargetDetails pub{.GitlabAccessToken = "glpat-x", .GitlabCertificate = "%%% not base64"};
  auto p = GitlabClientFromTarget(&pub);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(pub.GitlabURL, "https://gitlab.com/");
  EXPECT_EQ(p->http, nullptr);
}

TEST(GitlabConnector, AnUnreadableCertificateFails) {
  struct Case {
    std::string cert, err;
  } cases[] = {
      {"%%%", "unable decode certificate"},
      {urlx::Base64StdEncode("no certificate here"), "unable to add CA certificate to pool"},
  };
  for (const auto& c : cases) {
    types::GitlabTargetDetails d{.GitlabAccessToken = "t", .GitlabURL = "https://git.example/", .GitlabCertificate = c.cert};
    EXPECT_EQ(errorOf(GitlabClientFromTarget(&d)), c.err);
  }
  types::GitlabTargetDetails d{.GitlabURL = "https://git.example/"};
  EXPECT_EQ(errorOf(GitlabClientFromTarget(&d)), "gitlab target token must be non-empty");
}

}  // namespace
}  // namespace morvelin::targets
