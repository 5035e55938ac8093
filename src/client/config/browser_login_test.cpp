#include "client/config/browser_login.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "client/config/cert_login.h"
#include "client/config/login_test_support.h"
#include "client/config/settings.h"
#include "client/config/test_home.h"
#include "core/testing/scratch_dir.h"
#include "fake/auth/fake_auth.h"
#include "fake/fake_server.h"

namespace morvelin::config {
namespace {

using testing::Param;
using testing::ScriptedBrowser;
using testing::Send;
using testing::TempHome;

class EnvVar {
 public:
  explicit EnvVar(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvVar() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  void Set(const std::string& v) { setenv(name_, v.c_str(), 1); }
  void Unset() { unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class BrowserLogin : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    product_.Unset();
    svc_ = fake::FakeAuthService::Start();
    ASSERT_NE(svc_, nullptr);
    svc_->Server().Route("POST", "/exchange-auth-code", [](const fake::RecordedRequest& r) {
      if (r.body == R"({"auth_code":"good"})") {
        return fake::Reply::Json(200, R"({"token":"t-abc","expires_at":1900000000})");
      }
      return fake::Reply::Json(401, R"({"error":"InvalidCode","message":"bad code"})");
    });
  }
  void TearDown() override {
    svc_.reset();
    TempHome::TearDown();
  }

  std::vector<fake::RecordedRequest> Exchanges(fake::FakeServer& s) {
    std::vector<fake::RecordedRequest> out;
    for (auto& r : s.Requests()) {
      if (r.path.ends_with("/exchange-auth-code")) out.push_back(r);
    }
    return out;
  }

  // Sends the browser back to the listener named in the link with `query`;
  // "{state}" stands for the login's state.
  static http_ex::HttpResponse Return(const std::string& link, std::string query,
                                      std::vector<std::pair<std::string, std::string>> headers = {}) {
    if (auto at = query.find("{state}"); at != std::string::npos) query.replace(at, 7, Param(link, "state"));
    return Send("GET", Param(link, "redirect_uri") + "?" + query, std::move(headers));
  }

  EnvVar product_{"MORVELIN_PRODUCT"};
  std::unique_ptr<fake::FakeAuthService> svc_;
};

TEST_F(BrowserLogin, SamlCodeIsExchangedAtTheServiceAndTheSuccessPageShown) {
  product_.Set("vault-cli");
  SAMLAuth saml;
  saml.mrvAuthURL = svc_->BaseUrl();
  saml.accessId = "p-saml";
  saml.authContext = "cli";
  saml.port = "0";
  http_ex::HttpResponse page;
  ScriptedBrowser browser(
      [&](const std::string& link) { page = Return(link, "auth_code=good&state={state}"); });

  auto creds = saml.AuthWithSAML();
  ASSERT_TRUE(creds) << creds.error().Message();
  EXPECT_EQ(creds->Token, "t-abc");
  EXPECT_EQ(creds->Expiry, 1900000000);
  EXPECT_TRUE(creds->DUZAccessCredentials.empty());

  ASSERT_EQ(browser.links.size(), 1u);
  const std::string& link = browser.links[0];
  std::string state = Param(link, "state");
  EXPECT_EQ(state.size(), 43u);
  std::string redirect = "http://127.0.0.1:" + saml.port + "/";
  EXPECT_EQ(link, svc_->BaseUrl() + "/saml-login?access_id=p-saml&auth_context=cli&is_short_token=true" +
                      "&product=vault-cli&redirect_uri=" + urlx::QueryEscape(redirect) +
                      "&response_mode=auth_code&state=" + state);
  EXPECT_EQ(browser.out.str(), "Your default web browser has been opened to visit:\n\n" + link + "\n\n");

  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("<title>Authentication Request Successful</title>"), std::string::npos);
  EXPECT_NE(page.body.find("Authentication Succeeded"), std::string::npos);
  EXPECT_NE(page.body.find(std::string(kSAMLLogoImage)), std::string::npos);

  auto ex = Exchanges(svc_->Server());
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_EQ(ex[0].body, R"({"auth_code":"good"})");
}

enum class Kind { SAML, OIDC };

struct CallbackCase {
  std::string name;
  Kind kind;
  std::string query;
  bool foreignHost;
  int status;
  std::string error;
  std::string pageText;  // on the failure page ("" for a bare 400)
};

TEST_F(BrowserLogin, CallbacksThatEndTheLoginWithAFailure) {
  const std::vector<CallbackCase> cases = {
      {"error", Kind::SAML, "error=denied+%3Cb%3E&state={state}", false, 400,
       "Failed to authenticate: denied <b>", "Failed to authenticate: denied &lt;b&gt;"},
      {"error wins over a code", Kind::OIDC, "error=x&auth_code=good&state={state}", false, 400,
       "Failed to authenticate: x", "Failed to authenticate: x"},
      {"rejected code", Kind::SAML, "auth_code=bad&state={state}", false, 400,
       "Failed to authenticate: invalid auth code", "Failed to authenticate: invalid auth code"},
      {"no credentials", Kind::SAML, "state={state}", false, 400,
       "Failed to authenticate: missing credentials", "Failed to authenticate: missing credentials"},
      {"unreadable credentials", Kind::OIDC, "creds=notjson&state={state}", false, 400,
       "Failed to authenticate: invalid credentials", "Failed to authenticate: invalid credentials"},
      {"no account", Kind::OIDC, "create-account=true&state={state}", false, 400,
       "Failed to authenticate: account does not exist", "Failed to authenticate: account does not exist"},
      {"create-account means nothing to SAML", Kind::SAML, "create-account=true&state={state}", false, 400,
       "Failed to authenticate: missing credentials", "Failed to authenticate: missing credentials"},
      {"forged state", Kind::SAML, "auth_code=good&state=forged", false, 400, "invalid request", ""},
      {"no state", Kind::OIDC, "creds=%7B%22token%22%3A%22t%22%2C%22expiry%22%3A5%7D", false, 400,
       "invalid request", ""},
      {"foreign Host", Kind::SAML, "auth_code=good&state={state}", true, 400, "invalid host", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc_->Server().ClearRequests();
    http_ex::HttpResponse page;
    ScriptedBrowser browser([&](const std::string& link) {
      std::vector<std::pair<std::string, std::string>> headers;
      if (c.foreignHost) {
        std::string port = Param(link, "redirect_uri").substr(std::string("http://127.0.0.1:").size());
        headers.emplace_back("Host", "localhost:" + port.substr(0, port.size() - 1));
      }
      page = Return(link, c.query, headers);
    });
    Result<Credentials> got = Fail("not run");
    if (c.kind == Kind::SAML) {
      SAMLAuth saml;
      saml.mrvAuthURL = svc_->BaseUrl();
      saml.accessId = "p-saml";
      saml.port = "0";
      got = saml.AuthWithSAML();
    } else {
      auto oidc = NewOIDCAuth(svc_->BaseUrl(), "p-oidc", "", "cli", "");
      oidc->port = "0";
      got = oidc->AuthWithOIDC();
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.error);
    EXPECT_EQ(page.status, c.status);
    if (c.pageText.empty()) {
      EXPECT_EQ(page.body, "");
    } else {
      EXPECT_NE(page.body.find("<title>Authentication Request Unsuccessful</title>"), std::string::npos);
      EXPECT_NE(page.body.find(c.pageText), std::string::npos) << page.body;
    }
    if (c.error != "Failed to authenticate: invalid auth code") {
      EXPECT_TRUE(Exchanges(svc_->Server()).empty());
    }
  }
}

TEST_F(BrowserLogin, FaviconRequestsDoNotEndTheLoginAndCredentialsMayComeDirectly) {
  auto oidc = NewOIDCAuth(svc_->BaseUrl(), "p-oidc", "", "cli", "");
  oidc->port = "0";
  http_ex::HttpResponse icon, page;
  ScriptedBrowser browser([&](const std::string& link) {
    std::string base = Param(link, "redirect_uri");
    icon = Send("GET", base + "favicon.ico");
    page = Return(link, "creds=" + urlx::QueryEscape(R"({"token":"t-q","expires_at":5})") + "&state={state}");
  });
  auto creds = oidc->AuthWithOIDC();
  ASSERT_TRUE(creds) << creds.error().Message();
  EXPECT_EQ(creds->Token, "t-q");
  EXPECT_EQ(creds->Expiry, 5);
  EXPECT_EQ(icon.status, 404);
  EXPECT_EQ(icon.body, "404 page not found\n");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find(std::string(kOIDCLogoImage)), std::string::npos);
}

TEST_F(BrowserLogin, NoAnswerTimesOutWithTheFlowsMessageAndStopsTheListener) {
  std::string redirect;
  ScriptedBrowser browser([&](const std::string& link) { redirect = Param(link, "redirect_uri"); });
  auto shortWait = std::chrono::milliseconds(50);

  SAMLAuth saml;
  saml.port = "0";
  saml.wait = shortWait;
  EXPECT_EQ(saml.AuthWithSAML().error().Message(), "saml authentication command timed out, please try again");

  auto oidc = NewOIDCAuth("http://127.0.0.1:1", "", "", "", "");
  oidc->port = "0";
  oidc->wait = shortWait;
  EXPECT_EQ(oidc->AuthWithOIDC().error().Message(),
            "oidc authentication command timed out, please try again");

  CertBrowserAuth cert;
  cert.port = "0";
  cert.wait = shortWait;
  EXPECT_EQ(cert.AuthWithBrowser().error().Message(),
            "cert authentication command timed out, please try again");

  http_ex::HttpClient client;
  http_ex::HttpRequest req;
  req.url = redirect + "?auth_code=good";
  EXPECT_FALSE(client.Do(http_ex::CancelContext::Background(), req)) << "the listener still answers";
}

TEST_F(BrowserLogin, BusyPortFailsBeforeTheBrowserOpens) {
  auto holder = LoopbackServer::Listen("127.0.0.1", "0", [](const LoopbackRequest&, LoopbackResponse&) {});
  ASSERT_TRUE(holder) << holder.error().Message();
  std::string port = std::to_string((*holder)->Port());
  ScriptedBrowser browser(nullptr);
  CertBrowserAuth cert;
  cert.port = port;
  cert.wait = std::chrono::milliseconds(50);
  auto got = cert.AuthWithBrowser();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "error listening on 127.0.0.1:" + port + ". error: listen tcp 127.0.0.1:" +
                                       port + ": bind: address already in use");
  EXPECT_TRUE(browser.links.empty());
}

TEST_F(BrowserLogin, WithoutABrowserTheLinkIsPrintedToOpenByHand) {
  SAMLAuth saml;
  saml.mrvAuthURL = svc_->BaseUrl();
  saml.port = "0";
  ScriptedBrowser browser([&](const std::string& link) { Return(link, "auth_code=good&state={state}"); },
                          /*opens=*/false);
  ASSERT_TRUE(saml.AuthWithSAML());
  ASSERT_EQ(browser.links.size(), 1u);
  EXPECT_EQ(browser.out.str(),
            "Cannot open a web browser on your platform.\n\nOpen a local web browser and visit:\n\n" +
                browser.links[0] + "\n\n");
}

TEST_F(BrowserLogin, OidcThroughAGatewayUsesTheGatewayForTheLinkAndTheExchange) {
  auto gw = fake::FakeServer::Start();
  gw->Route("POST", "/api/exchange-auth-code", fake::Reply::Json(200, R"({"token":"t-gw","expires_at":7})"));
  auto oidc = NewOIDCAuth(svc_->BaseUrl(), "p-oidc", "", "curl_proxy", gw->BaseUrl() + "/");
  oidc->port = "0";
  ScriptedBrowser browser([&](const std::string& link) { Return(link, "auth_code=good&state={state}"); });
  auto creds = oidc->AuthWithOIDC();
  ASSERT_TRUE(creds) << creds.error().Message();
  EXPECT_EQ(creds->Token, "t-gw");
  EXPECT_EQ(creds->Expiry, 7);
  ASSERT_EQ(browser.links.size(), 1u);
  EXPECT_TRUE(browser.links[0].starts_with(gw->BaseUrl() +
                                           "/api/oidc-login?access_id=p-oidc&auth_context=curl_proxy"))
      << browser.links[0];
  auto ex = Exchanges(*gw);
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_EQ(ex[0].path, "/api/exchange-auth-code");
  EXPECT_EQ(ex[0].body, R"({"auth_code":"good"})");
  EXPECT_EQ(ex[0].Header("Content-Type"), "application/json");
  EXPECT_TRUE(Exchanges(svc_->Server()).empty());
}

TEST(BrowserLoginLinks, LinksBuiltWithoutAListenerPointNowhere) {
  auto oidc = NewOIDCAuth("https://auth.example", "p-x", "google", "", "");
  EXPECT_EQ(
      *oidc->AuthURL(),
      "https://auth.example/oidc-login?is_short_token=true&oidc_sp=google&redirect_uri=http%3A%2F%2F%3A%2F"
      "&response_mode=auth_code");
  SAMLAuth saml;
  saml.mrvAuthURL = "https://auth.example";
  saml.accessId = "p-x";
  EXPECT_EQ(
      *saml.AuthURL(),
      "https://auth.example/saml-login?access_id=p-x&is_short_token=true&redirect_uri=http%3A%2F%2F%3A%2F"
      "&response_mode=auth_code");
  saml.mrvAuthURL = "::bad";
  EXPECT_FALSE(saml.AuthURL());
}

TEST_F(BrowserLogin, CertificateLoginLinkKeepsItsTextualQueryAndExchangesAtTheCertAddress) {
  CertBrowserAuth cert;
  cert.mrvCertAuthURL = svc_->BaseUrl();
  cert.accessId = "p-cert";
  cert.authContext = "a b&c";
  cert.port = "0";
  http_ex::HttpResponse page;
  ScriptedBrowser browser(
      [&](const std::string& link) { page = Return(link, "auth_code=good&state={state}"); });
  auto creds = cert.AuthWithBrowser();
  ASSERT_TRUE(creds) << creds.error().Message();
  EXPECT_EQ(creds->Token, "t-abc");
  ASSERT_EQ(browser.links.size(), 1u);
  EXPECT_EQ(browser.links[0], svc_->BaseUrl() + "/auth-cert?access_id=p-cert&redirect_uri=http://127.0.0.1:" +
                                  cert.port + "/&is_short_token=false&response_mode=auth_code" +
                                  "&auth_context=a+b%26c&state=" + Param(browser.links[0], "state"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body.find(R"(class="logo-right")"), std::string::npos);
  EXPECT_EQ(Exchanges(svc_->Server()).size(), 1u);
}

TEST(BrowserLoginAuthUrl, TheAccessIdTagPicksTheEnvironment) {
  struct Case {
    std::string authURL, accessId, want;
  } cases[] = {
      {"https://auth.example", "p-1234567890123e", "https://auth.eu.morvelin.io"},
      {"https://auth.example", "p-1234567890123m", "https://auth.morvelin.io"},
      {"https://auth.example", "p-1234567890123z", "https://auth.example"},
      {"https://auth.example", "p-123e", "https://auth.example"},
      {"https://auth.dev.morvelin.io", "p-1234567890123e", "https://auth.dev.morvelin.io"},
  };
  for (const auto& c : cases) EXPECT_EQ(getAuthUrl(c.authURL, c.accessId), c.want) << c.accessId;
}

TEST_F(BrowserLogin, RemoteBrowserLinks) {
  SetAuthDns("https://auth.example");
  SetDuzUrl("https://vault.example");
  struct Case {
    std::string type, gateway, mode, context, product, want;
  } cases[] = {
      {"saml", "", "", "cli", "",
       "https://auth.example/saml-login?access_id=p-1&redirect_uri=https://auth-relay.example/creds-login"
       "&is_short_token=true&response_mode=auth_code&auth_context=cli"},
      {"oidc", "https://gw.example:8000/", "gateway", "cli", "x",
       "https://gw.example:8000/api/oidc-login?access_id=p-1&redirect_uri=https://gw.example:8000/api/v1/"
       "creds-login&is_short_token=true&response_mode=auth_code&auth_context=cli&product=x"},
      {"saml", "https://gw.example", "", "", "",
       "https://gw.example/curl-auth?access_id=p-1&redirect_uri=https://gw.example/creds-login"
       "&is_short_token=true&access_type=saml&response_mode=auth_code"},
  };
  for (const auto& c : cases) {
    c.product.empty() ? product_.Unset() : product_.Set(c.product);
    auto link = AuthLink("p-1", c.type, c.gateway, c.mode, c.context);
    ASSERT_TRUE(link) << link.error().Message();
    EXPECT_EQ(*link, c.want);
  }
  SetAuthDns("");
  SetDuzUrl("");
}

TEST_F(BrowserLogin, GatewayExchangeFailures) {
  auto gw = fake::FakeServer::Start();
  EXPECT_EQ(ExchangeAuthCodeViaGateway(gw->BaseUrl(), "").error().Message(), "auth code is empty");
  auto boom = fake::Reply::Json(500, "boom");
  gw->Enqueue(boom);
  EXPECT_EQ(ExchangeAuthCodeViaGateway(gw->BaseUrl(), "c").error().Message(),
            "gateway exchange request failed: unexpected status 500: boom");
  gw->Enqueue(fake::Reply::Json(200, R"({"token":"","expires_at":9})"));
  EXPECT_EQ(ExchangeAuthCodeViaGateway(gw->BaseUrl(), "c").error().Message(), "invalid auth code");
  gw->Enqueue(fake::Reply::Json(200, R"({"token":"t","expires_at":0})"));
  EXPECT_EQ(ExchangeAuthCodeViaGateway(gw->BaseUrl(), "c").error().Message(), "invalid auth code");
  EXPECT_EQ(sysCredsFromAuthCode(svc_->BaseUrl(), "").error().Message(), "auth code is empty");
  EXPECT_EQ(sysCredsFromAuthCode(svc_->BaseUrl(), "bad").error().Message(), "invalid auth code");
}

TEST_F(BrowserLogin, LoopbackHttpsGatewaysAreCheckedAgainstTheTrustedCertificate) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki) << pki.error().Message();
  auto gw = fake::FakeServer::Start({.tls = true, .pki = &*pki});
  ASSERT_NE(gw, nullptr);
  gw->Route("POST", "/api/exchange-auth-code", fake::Reply::Json(200, R"({"token":"t-tls","expires_at":7})"));

  auto untrusted = ExchangeAuthCodeViaGateway(gw->BaseUrl(), "good");
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(
      untrusted.error().Message().starts_with("gateway exchange request failed: Post \"" + gw->BaseUrl()))
      << untrusted.error().Message();

  setenv("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", pki->caCertPath.c_str(), 1);
  auto trusted = ExchangeAuthCodeViaGateway(gw->BaseUrl(), "good");
  ASSERT_TRUE(trusted) << trusted.error().Message();
  EXPECT_EQ(trusted->Token, "t-tls");
}

TEST(BrowserLoginPages, FailurePageShowsMarkupAsText) {
  LoopbackResponse res;
  writeAuthFailedHTML(res, R"(Failed to authenticate: <script>alert("x")</script> & 'y')");
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(res.contentType, "text/html; charset=utf-8");
  EXPECT_NE(res.body.find(
                "Failed to authenticate: &lt;script&gt;alert(&#34;x&#34;)&lt;/script&gt; &amp; &#39;y&#39;"),
            std::string::npos);
  EXPECT_EQ(res.body.find("<script>"), std::string::npos);
  EXPECT_NE(res.body.find(">Failure</b>"), std::string::npos);
}

TEST(BrowserOpener, StartsXdgOpenWithTheLinkAndReportsAMissingOpener) {
  namespace fs = std::filesystem;
  EnvVar path("PATH");
  fs::path dir = fs::path(test_env::MakeScratchFolder("mv-opener"));
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "empty");
  {
    std::ofstream script(dir / "bin" / "xdg-open");
    script << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (dir / "opened").string() << "\"\n";
  }
  fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
  std::string link =
      "https://auth.example/saml-login?access_id=p-1&redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2F";

  path.Set((dir / "bin").string());
  ASSERT_TRUE(OpenInBrowser(link));
  auto opened = [&] {
    std::ifstream in(dir / "opened");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  for (int i = 0; i < 1000 && opened() != link; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(opened(), link);

  path.Set((dir / "empty").string());
  auto missing = OpenInBrowser(link);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "exec: \"xdg-open\": executable file not found in $PATH");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace morvelin::config
