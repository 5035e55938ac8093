// Kubernetes, LDAP and Kerberos tokens from a fake customer gateway on
// 127.0.0.1, over real TLS with a throw-away certificate authority.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/urlx.h"
#include "core/testing/scratch_dir.h"
#include "fake/fake_server.h"
#include "sdk/config/token_fetch.h"

namespace morvelin::sdk {
namespace {

using fake::FakeServer;
using fake::Reply;

class GatewayTokens : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = fake::TestPki::Create();
    ASSERT_TRUE(p) << p.error().Message();
    pki = *p;
    gw = FakeServer::Start({.tls = true, .pki = &pki});
    ASSERT_TRUE(gw);
    url = gw->BaseUrl();
    // The gateway client verifies certificates: trust the test authority.
    auto client = getGwHttpClient(url);
    saved = client->Tls();
    http_ex::TlsConfig tls = saved;
    tls.rootsPem += pki.caCertPem;
    client->SetTls(tls);
  }
  void TearDown() override {
    if (gw) getGwHttpClient(url)->SetTls(saved);
  }
  fake::TestPki pki;
  std::unique_ptr<FakeServer> gw;
  std::string url;
  http_ex::TlsConfig saved;
};

// The Kubernetes request is a GET with a JSON body, which the fake server
// does not read; these tests take the request at the send function.
struct SentRequests {
  std::vector<http_ex::HttpRequest> sent;
  http_ex::HttpResponse reply;
  GatewaySendFn Fn() {
    return [this](const http_ex::HttpRequest& r) -> Result<http_ex::HttpResponse> {
      sent.push_back(r);
      return reply;
    };
  }
};

http_ex::HttpResponse Answer(int status, std::string body) {
  http_ex::HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

TEST(KubernetesToken, RequestAndReply) {
  SentRequests gw{.reply = Answer(200, R"({"k8s_auth_token":"k8s-tok"})")};
  for (const std::string base : {"https://gw.example:8000", "https://gw.example:8000/"}) {
    auto token = fetchK8SAuthTokenFromGatewayEx(base, "cfg-1", "sa.jwt", gw.Fn());
    ASSERT_TRUE(token) << token.error().Message();
    EXPECT_EQ(*token, "k8s-tok");
  }
  EXPECT_EQ(fetchK8SAuthTokenFromGatewayEx("https://gw.example:8000//", "c", "j", gw.Fn()).value(), "k8s-tok");
  ASSERT_EQ(gw.sent.size(), 3u);
  EXPECT_EQ(gw.sent[0].method, "GET");
  EXPECT_EQ(gw.sent[0].url, "https://gw.example:8000/api/k8s-auth");
  EXPECT_EQ(gw.sent[1].url, "https://gw.example:8000/api/k8s-auth");
  EXPECT_EQ(gw.sent[2].url, "https://gw.example:8000//api/k8s-auth");
  EXPECT_EQ(gw.sent[0].body, R"({"k8s_auth_name":"cfg-1","service_account_jwt":"sa.jwt"})");
  EXPECT_TRUE(gw.sent[0].headers.empty());
}

TEST(KubernetesToken, Failures) {
  SentRequests gw{.reply = Answer(401, "not allowed")};
  EXPECT_EQ(fetchK8SAuthTokenFromGatewayEx("", "c", "j", gw.Fn()).error().Message(),
            "Gateway URL is empty OR unavailable");
  EXPECT_TRUE(gw.sent.empty());
  EXPECT_EQ(fetchK8SAuthTokenFromGatewayEx("https://gw", "c", "j", gw.Fn()).error().Message(),
            "failed to fetch k8s auth token. Got Error response from Gateway: not allowed");
  gw.reply = Answer(204, "");
  EXPECT_EQ(fetchK8SAuthTokenFromGatewayEx("https://gw", "c", "j", gw.Fn()).error().Message(),
            "failed to unmarshal  k8s auth response. Error: unexpected end of JSON input");
  auto down = fetchK8SAuthTokenFromGatewayEx("https://gw", "c", "j", [](const http_ex::HttpRequest&) {
    return Result<http_ex::HttpResponse>(Fail("connection refused"));
  });
  EXPECT_EQ(down.error().Message(), "failed to fetch k8s auth token. Error: connection refused");
}

TEST(KubernetesToken, TokenFileIsTrimmed) {
  const test_env::ScratchDir dir("sa-token");
  const std::filesystem::path path = dir.File("token");
  std::ofstream(path) << "file.jwt\n";
  EXPECT_EQ(ReadK8SServiceAccountJWT(path.string()).value(), "file.jwt");
  std::filesystem::remove(path);
  auto missing = GetK8SAccessTokenFetchFnFromLocalPath(path.string(), "https://127.0.0.1:9", "c")();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("failed to read JWT with Kubernetes Auth from " +
                                                    path.string() + ". error: open " + path.string() + ": "))
      << missing.error().Message();
}

TEST_F(GatewayTokens, LdapTokenCarriesTheCredentialsHeader) {
  gw->Route("GET", "/api/ldap-token", Reply::Json(200, R"({"ldap_token":"ldap-tok"})"));
  auto token = GetDefLdapAccessTokenFetchFn(url + "/", "alice", "pa:ss")();
  ASSERT_TRUE(token) << token.error().Message();
  EXPECT_EQ(*token, "ldap-tok");
  auto reqs = gw->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/api/ldap-token");
  EXPECT_EQ(reqs[0].Header("Proxy-Ldap-User-Authentication"), urlx::Base64StdEncode("alice:pa:ss"));
  EXPECT_EQ(reqs[0].body, "");

  gw->Route("GET", "/api/ldap-token", Reply::Json(403, "bad user"));
  EXPECT_EQ(GetDefLdapAccessTokenFetchFn(url, "a", "b")().error().Message(),
            "failed to fetch LDAP token. Got Error response from LDAP proxy: bad user");
  EXPECT_TRUE(GetDefLdapAccessTokenFetchFn("", "a", "b")().error().Message().starts_with(
      "failed to fetch LDAP token. Error: "));
}

TEST_F(GatewayTokens, GatewayWithAnUntrustedCertificateIsRefused) {
  getGwHttpClient(url)->SetTls(saved);
  gw->Route("GET", "/api/ldap-token", Reply::Json(200, R"({"ldap_token":"x"})"));
  EXPECT_FALSE(GetDefLdapAccessTokenFetchFn(url, "a", "b")());
  EXPECT_EQ(gw->RequestCount(), 0u) << "the password never reached the server";
}

TEST_F(GatewayTokens, KerberosSingleSignOnWithAGivenToken) {
  Reply challenge = Reply::Json(401, "");
  challenge.headers = {{"WWW-Authenticate", "Negotiate"}};
  gw->Enqueue(challenge);
  gw->Enqueue(Reply::Json(200, "temp-token"));
  auto token = GetDefKerberosAuthMethodTokenFetchFn(url, "p-krb", "", "", "", "", false, "spnego-b64")();
  ASSERT_TRUE(token) << token.error().Message();
  EXPECT_EQ(*token, "temp-token");
  auto reqs = gw->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/api/auth-method/kerberos/authenticate");
  EXPECT_EQ(reqs[0].body, "");
  EXPECT_FALSE(reqs[0].HasHeader("Authorization"));
  EXPECT_EQ(reqs[1].Header("Authorization"), "Negotiate spnego-b64");
  EXPECT_EQ(reqs[1].body,
            R"({"access_id":"p-krb","keytab_data":"","krb_5_conf_data":"","gateway_spn":"","username":"",)"
            R"("disable_pafxfast":false,"kerberos_token":"spnego-b64"})");
}

TEST_F(GatewayTokens, KerberosNegotiationFailures) {
  auto fetch = GetDefKerberosAuthMethodTokenFetchFn(url + "/base/", "p", "", "", "HTTP/gw", "", true, "tok");
  gw->Enqueue(Reply::Json(200, "no challenge"));
  EXPECT_EQ(fetch().error().Message(), "expected status Unauthorized, but received OK");
  EXPECT_EQ(gw->Requests()[0].target, "/base/api/auth-method/kerberos/authenticate");

  Reply withData = Reply::Json(401, "");
  withData.headers = {{"WWW-Authenticate", "Negotiate abc"}};
  gw->Enqueue(withData);
  EXPECT_EQ(fetch().error().Message(),
            "the WWW-Authenticate header does not contain the expected value Negotiate; actual value: Negotiate abc");

  Reply challenge = Reply::Json(401, "");
  challenge.headers = {{"WWW-Authenticate", "Negotiate"}};
  gw->Enqueue(challenge);
  gw->Enqueue(Reply::Json(401, "denied"));
  EXPECT_EQ(fetch().error().Message(),
            "failed to get temp kerberos token from the gateway. response status 401 , body denied");
}

TEST_F(GatewayTokens, KeytabIsNeverSentWithoutTls) {
  auto plain = FakeServer::Start();
  ASSERT_TRUE(plain);
  auto r = GetDefKerberosAuthMethodTokenFetchFn(plain->BaseUrl(), "p", "a2V5dGFi", "Y29uZg==", "", "", false, "")();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "refusing to send the keytab to the gateway " + plain->BaseUrl() +
                                     " without TLS: use an https gateway URL");
  EXPECT_EQ(plain->RequestCount(), 0u);
}

TEST(KerberosSpn, DerivedFromTheGatewayHost) {
  EXPECT_EQ(convertURLToSPN("https://gw.example.com:8000/path").value(), "HTTP/gw.example.com");
  EXPECT_EQ(convertURLToSPN("https://[::1]:8000").value(), "HTTP/::1");
  EXPECT_EQ(convertURLToSPN("http://gw").value(), "HTTP/gw");
}

}  // namespace
}  // namespace morvelin::sdk
