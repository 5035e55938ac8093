/*
 * Drives whole logins against local fake servers, with no real browser or service.
 * ServeIdentitySide plays the far end, and a ScriptedBrowser callback stands in for the browser:
 * it calls Pushed to learn the state and redirect address, then posts to the listener that run()
 * opened. Afterwards a test compares the result of run(), the link shown and the requests the
 * server recorded. The last tests call authURL and the helper functions on their own, with no
 * server.
 */
#include "client/config/pkce.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>

#include "client/config/login_test_support.h"
#include "client/config/test_home.h"
#include "core/json.h"
#include "fake/auth/fake_auth.h"
#include "fake/fake_server.h"

namespace morvelin::config {
namespace {

using testing::ScriptedBrowser;
using testing::Send;
using testing::TempHome;

// Works the challenge out again from the verifier text, so the flow's own value is checked against
// a second calculation.
std::string ChallengeOf(const std::string& verifier) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), d);
  return urlx::Base64RawURLEncode(std::string_view(reinterpret_cast<const char*>(d), sizeof(d)));
}

const std::vector<std::pair<std::string, std::string>> kForm = {
    {"Content-Type", "application/x-www-form-urlencoded"}};

// Plays the identity side: takes the pushed request, and exchanges a code
// only with the verifier that matches the pushed challenge.
void ServeIdentitySide(fake::FakeServer& s, const std::string& prefix, int parStatus = 201) {
  s.Route("POST", prefix + "/auth/par", [&s, parStatus](const fake::RecordedRequest&) {
    (void)s;
    return fake::Reply::Json(parStatus, R"({"request_uri":"urn:req:1","expires_in":60})");
  });
  // The handler finds the push by going through the recorded requests instead of keeping state;
  // with several pushes the last one counts.
  s.Route("POST", prefix + "/exchange-auth-code", [&s, prefix](const fake::RecordedRequest& r) {
    auth::ExchangeAuthCodeRequest ex;
    (void)json::Unmarshal(r.body, ex);
    auth::PARRequest par;
    for (const auto& q : s.Requests()) {
      if (q.path == prefix + "/auth/par") (void)json::Unmarshal(q.body, par);
    }
    if (ex.AuthCode == "empty") return fake::Reply::Json(200, R"({"token":"","expires_at":1})");
    // Hashing the verifier must give the pushed challenge, and the redirect address must equal the
    // pushed one; failing either is refused just like a wrong code.
    if (ex.AuthCode != "good" || ChallengeOf(ex.CodeVerifier) != par.CodeChallenge ||
        ex.RedirectURI != par.RedirectURI) {
      return fake::Reply::Json(400, R"({"error":"invalid_grant","message":"bad code"})");
    }
    return fake::Reply::Json(200, R"({"token":"t-pkce","expires_at":1900000000,"csrf_token":"x"})");
  });
}

// Gives the last push to that path, or an empty request when there was none. The state is random
// and the port is picked by the system on each run, so this is how a scripted browser learns them.
auth::PARRequest Pushed(fake::FakeServer& s, const std::string& path = "/auth/par") {
  auth::PARRequest par;
  for (const auto& q : s.Requests()) {
    if (q.path == path) { EXPECT_TRUE(json::Unmarshal(q.body, par)); }
  }
  return par;
}

std::vector<fake::RecordedRequest> Requests(fake::FakeServer& s, const std::string& path) {
  std::vector<fake::RecordedRequest> out;
  for (auto& r : s.Requests()) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

// Adds a fake service to TempHome and clears MORVELIN_PRODUCT, since a value from outside would
// add a product key to the links compared here.
class PkceLogin : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    if (const char* p = std::getenv("MORVELIN_PRODUCT")) oldProduct_ = p;
    unsetenv("MORVELIN_PRODUCT");
    svc_ = fake::FakeAuthService::Start();
    ASSERT_NE(svc_, nullptr);
    ServeIdentitySide(svc_->Server(), "");
  }
  void TearDown() override {
    svc_.reset();
    // The optional tells an unset variable from one set to an empty string, so either is put back
    // as it was.
    if (oldProduct_) {
      setenv("MORVELIN_PRODUCT", oldProduct_->c_str(), 1);
    } else {
      unsetenv("MORVELIN_PRODUCT");
    }
    TempHome::TearDown();
  }
  std::unique_ptr<fake::FakeAuthService> svc_;
  std::optional<std::string> oldProduct_;
};

TEST_F(PkceLogin, OidcLoginPushesTheChallengeAndExchangesTheMatchingVerifier) {
  setenv("MORVELIN_PRODUCT", "vault-cli", 1);
  auto flow = newOIDCPKCEFlow(svc_->BaseUrl(), "", "p-oidc", "", "cli");
  http_ex::HttpResponse asLink, posted, again;
  ScriptedBrowser browser([&](const std::string&) {
    auth::PARRequest par = Pushed(svc_->Server());
    // The GET carries the right code and state and still gets 405, and the login goes on waiting
    // for the POST. The third request repeats that POST and finds the callback already spent.
    asLink = Send("GET", par.RedirectURI + "?auth_code=good&state=" + par.State);
    posted = Send("POST", par.RedirectURI, kForm, "auth_code=good&state=" + urlx::QueryEscape(par.State));
    again = Send("POST", par.RedirectURI, kForm, "auth_code=good&state=" + urlx::QueryEscape(par.State));
  });

  auto creds = flow->run();
  ASSERT_TRUE(creds) << creds.error().Message();
  EXPECT_EQ(creds->Token, "t-pkce");
  EXPECT_EQ(creds->Expiry, 1900000000);
  EXPECT_TRUE(creds->CSRFToken.empty());

  auth::PARRequest par = Pushed(svc_->Server());
  EXPECT_EQ(par.CodeChallengeMethod, "S256");
  EXPECT_EQ(par.AccessID, "p-oidc");
  // 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters without padding.
  EXPECT_EQ(par.State.size(), 43u);
  EXPECT_EQ(par.RedirectURI, "http://" + flow->expectedHost() + "/");
  EXPECT_TRUE(par.RedirectURI.starts_with("http://127.0.0.1:"));
  auto parReq = Requests(svc_->Server(), "/auth/par");
  ASSERT_EQ(parReq.size(), 1u);
  EXPECT_EQ(parReq[0].body.find("relay_mode"), std::string::npos);

  ASSERT_EQ(browser.links.size(), 1u);
  // The keys stand in alphabetical order. oidc_sp is missing because it was given empty, and
  // redirect_uri because the push returned a reference.
  EXPECT_EQ(browser.links[0], svc_->BaseUrl() +
                                  "/oidc-login?access_id=p-oidc&auth_context=cli&is_short_token=true"
                                  "&product=vault-cli&request_uri=urn%3Areq%3A1&response_mode=form_post");

  EXPECT_EQ(asLink.status, 405);
  EXPECT_EQ(asLink.Get("Allow"), "POST");
  EXPECT_EQ(asLink.body, "method not allowed\n");
  EXPECT_EQ(posted.status, 200);
  EXPECT_NE(posted.body.find(std::string(kOIDCLogoImage)), std::string::npos);
  EXPECT_EQ(again.status, 410);
  EXPECT_EQ(again.body, "gone\n");

  auto ex = Requests(svc_->Server(), "/exchange-auth-code");
  ASSERT_EQ(ex.size(), 1u);
  auth::ExchangeAuthCodeRequest sent;
  ASSERT_TRUE(json::Unmarshal(ex[0].body, sent));
  EXPECT_EQ(sent.CodeVerifier.size(), 43u);
  EXPECT_EQ(ChallengeOf(sent.CodeVerifier), par.CodeChallenge);
  EXPECT_EQ(sent.RedirectURI, par.RedirectURI);
  EXPECT_EQ(ex[0].body.find("public_jwk"), std::string::npos);
}

// One callback to be turned down and what it must lead to; error is the message from run(), as the
// HTTP reply has an empty body.
struct Rejection {
  std::string name;
  std::string queryCode;  // put into the address
  std::string body;       // "{state}" stands for the login's state
  bool foreignHost;
  std::string error;
  bool exchanged;
};

TEST_F(PkceLogin, ARejectedCallbackEndsTheLogin) {
  // Each case breaks one thing and keeps the rest valid, so the named check is the one that
  // rejects it. %zz is no valid escape, so the form itself cannot be parsed; the last two cases
  // pass the listener's checks and fail at the exchange.
  const std::vector<Rejection> cases = {
      {"foreign Host", "", "auth_code=good&state={state}", true, "invalid host", false},
      {"forged state", "", "auth_code=good&state=forged", false, "invalid request", false},
      {"code in the address", "good", "auth_code=good&state={state}", false, "invalid request", false},
      {"no code", "", "state={state}", false, "invalid request", false},
      {"unreadable form", "", "auth_code=%zz&state={state}", false, "bad request", false},
      {"refused code", "", "auth_code=bad&state={state}", false, "authentication failed", true},
      {"no token", "", "auth_code=empty&state={state}", false, "authentication failed", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one server, and requests left from an earlier case would upset the count at
    // the end.
    svc_->Server().ClearRequests();
    auto flow = newSAMLPKCEFlow(svc_->BaseUrl(), "", "p-saml", "cli");
    http_ex::HttpResponse res;
    ScriptedBrowser browser([&](const std::string&) {
      auth::PARRequest par = Pushed(svc_->Server());
      std::string body = c.body;
      if (auto at = body.find("{state}"); at != std::string::npos)
        body.replace(at, 7, urlx::QueryEscape(par.State));
      auto headers = kForm;
      // The first 10 characters of the expected host are the address and its colon; what follows
      // is the port. For port 50000 the header is localhost:50000, so just the name is wrong.
      if (c.foreignHost)
        headers.emplace_back("Host",
                             "localhost:" + std::to_string(std::stoi(flow->expectedHost().substr(10))));
      std::string url = par.RedirectURI + (c.queryCode.empty() ? "" : "?auth_code=" + c.queryCode);
      res = Send("POST", url, headers, body);
    });
    auto got = flow->run();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.error);
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, "");
    EXPECT_EQ(Requests(svc_->Server(), "/exchange-auth-code").size(), c.exchanged ? 1u : 0u);
  }
}

// The /api path makes both calls go out directly, to routes under /api. The slash at the end of
// the gateway address must not double.
TEST_F(PkceLogin, ThroughAGatewayThePushAndTheExchangeGoToItsApi) {
  auto gw = fake::FakeServer::Start();
  ServeIdentitySide(*gw, "/api");
  auto flow = newSAMLPKCEFlow(svc_->BaseUrl(), gw->BaseUrl() + "/", "p-saml", "curl_proxy");
  ScriptedBrowser browser([&](const std::string&) {
    auth::PARRequest par = Pushed(*gw, "/api/auth/par");
    Send("POST", par.RedirectURI, kForm, "state=" + urlx::QueryEscape(par.State) + "&auth_code=good");
  });
  auto creds = flow->run();
  ASSERT_TRUE(creds) << creds.error().Message();
  EXPECT_EQ(creds->Token, "t-pkce");
  ASSERT_EQ(browser.links.size(), 1u);
  EXPECT_TRUE(browser.links[0].starts_with(gw->BaseUrl() +
                                           "/api/saml-login?access_id=p-saml&auth_context=curl_proxy"))
      << browser.links[0];
  EXPECT_EQ(Requests(*gw, "/api/exchange-auth-code").size(), 1u);
  EXPECT_EQ(svc_->Server().RequestCount(), 0u);
}

// The push wants exactly 201, so an otherwise good reply with 200 becomes an error that quotes the
// status and body. An empty list of links shows that run() gave up before showing one.
TEST_F(PkceLogin, AGatewayThatAnswersThePushWith200FailsBeforeTheBrowserOpens) {
  auto gw = fake::FakeServer::Start();
  ServeIdentitySide(*gw, "/api", 200);
  auto flow = newOIDCPKCEFlow("", gw->BaseUrl(), "p-oidc", "", "cli");
  ScriptedBrowser browser(nullptr);
  auto got = flow->run();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), R"(unexpected status 200: {"request_uri":"urn:req:1","expires_in":60})");
  EXPECT_TRUE(browser.links.empty());
}

TEST_F(PkceLogin, CertificateFormUsesTheCertificatePageWithoutRightLogo) {
  auto flow = newCertPKCEFlow(svc_->BaseUrl(), "p-cert", "curl_proxy");
  http_ex::HttpResponse page;
  ScriptedBrowser browser([&](const std::string&) {
    auth::PARRequest par = Pushed(svc_->Server());
    page = Send("POST", par.RedirectURI, kForm, "auth_code=good&state=" + urlx::QueryEscape(par.State));
  });
  ASSERT_TRUE(flow->run());
  ASSERT_EQ(browser.links.size(), 1u);
  EXPECT_EQ(browser.links[0], svc_->BaseUrl() +
                                  "/auth-cert?access_id=p-cert&auth_context=curl_proxy&is_short_token=false"
                                  "&request_uri=urn%3Areq%3A1&response_mode=form_post");
  EXPECT_EQ(page.status, 200);
  // newCertPKCEFlow leaves rightLogo empty, so the success page has no right-hand image.
  EXPECT_EQ(page.body.find(R"(class="logo-right")"), std::string::npos);
}

TEST_F(PkceLogin, NoCallbackTimesOut) {
  auto flow = newOIDCPKCEFlow(svc_->BaseUrl(), "", "p-oidc", "google", "cli");
  // run() reads this public field when it starts waiting, so it can still be shortened after the
  // factory has returned.
  flow->wait = std::chrono::milliseconds(50);
  ScriptedBrowser browser(nullptr);
  auto got = flow->run();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "authentication command timed out, please try again");
  ASSERT_EQ(browser.links.size(), 1u);
  EXPECT_NE(browser.links[0].find("&oidc_sp=google&"), std::string::npos);
}

// run() was not called, so the stored redirect address is still empty: redirect_uri appears with
// no value, as does request_uri.
TEST(PkceLink, WithoutARequestReferenceTheRedirectAddressIsSent) {
  pkceLoopbackFlow flow;
  flow.mrvAuthURL = "https://auth.example";
  flow.accessId = "p-1";
  flow.loginPath = "/saml-login";
  EXPECT_EQ(*flow.authURL(""),
            "https://auth.example/saml-login?access_id=p-1&is_short_token=true&redirect_uri="
            "&request_uri=&response_mode=form_post");
}

TEST(PkceHelpers, VerifierChallengeAndState) {
  auto a = GenerateVerifierAndChallenge();
  auto b = GenerateVerifierAndChallenge();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->verifier.size(), 43u);
  EXPECT_EQ(a->challenge.size(), 43u);
  EXPECT_EQ(a->challenge, ChallengeOf(a->verifier));
  EXPECT_NE(a->verifier, b->verifier);
  EXPECT_EQ(a->verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  auto s1 = GenerateState(), s2 = GenerateState();
  ASSERT_TRUE(s1 && s2);
  EXPECT_EQ(s1->size(), 43u);
  EXPECT_NE(*s1, *s2);
  std::string v = a->verifier;
  ZeroVerifier(v);
  // Wiping keeps the length, so the result is 43 zero bytes and not an empty string.
  EXPECT_EQ(v, std::string(43, '\0'));
}

TEST(PkceHelpers, DirectCallsOnlyForBasesWithAPath) {
  EXPECT_TRUE(shouldUseDirectBrowserAuthHTTP("https://gw.example/api"));
  EXPECT_TRUE(shouldUseDirectBrowserAuthHTTP("https://gw.example/api/"));
  EXPECT_FALSE(shouldUseDirectBrowserAuthHTTP("https://auth.example"));
  // A path of slashes alone counts as none, and an address that does not parse gives false too.
  EXPECT_FALSE(shouldUseDirectBrowserAuthHTTP("https://auth.example//"));
  EXPECT_FALSE(shouldUseDirectBrowserAuthHTTP("::bad"));
  EXPECT_EQ(resolveBrowserAuthBaseURL("https://auth.example", "https://gw.example/", "p-1"),
            "https://gw.example/api");
  // Without a gateway getAuthUrl decides, and for this access id it returns a host other than the
  // one passed in.
  EXPECT_EQ(resolveBrowserAuthBaseURL("https://auth.example", "", "p-1234567890123e"),
            "https://auth.eu.morvelin.io");
}

}  // namespace
}  // namespace morvelin::config
