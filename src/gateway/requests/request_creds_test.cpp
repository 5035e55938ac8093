#include "gateway/requests/request_creds.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <thread>

#include "core/gotime.h"
#include "core/json.h"
#include "core/urlx.h"
#include "fake/auth/fake_auth.h"
#include "gateway/requests/request_httplib.h"
#include "gateway/requests/runtime_hooks.h"
#include "gateway/requests/signing_auth_testing.h"
#include "gateway/requests/test_support.h"
#include "infra/http_ex/clientip.h"
#include "infra/jwt/jwt.h"
#include "infra/morvelin_api/auth/api.h"
#include "infra/utils/fatal_error.h"
#include "infra/utils/http_exception.h"

namespace morvelin::gateway::requests {
namespace {

using testing::B64Creds;
using testing::Creds;
using testing::ErrorOf;
using testing::SigningAuth;

// A real HTTP server on 127.0.0.1 whose handler runs the function under test
// on the request it received, so that header names, cookies and remote
// addresses are those of a real request.
class Gateway {
 public:
  using Handler = std::function<std::string(const Request&)>;
  Gateway() {
    srv_.Get("/.*", [this](const httplib::Request& r, httplib::Response& res) {
      res.set_content(handler_(FromHttplib(r, ctx_)), "text/plain");
    });
    port_ = srv_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Gateway() {
    srv_.stop();
    thread_.join();
  }
  // Sends one request with these headers and returns what the handler said.
  std::string Call(const Handler& h, std::vector<std::pair<std::string, std::string>> headers,
                   std::shared_ptr<const RequestContext> ctx = nullptr) {
    handler_ = h;
    ctx_ = std::move(ctx);
    http_ex::HttpRequest req;
    req.url = "http://127.0.0.1:" + std::to_string(port_) + "/v2/x";
    req.headers = std::move(headers);
    req.headers.emplace_back("Connection", "close");
    auto reply = client_.Do(http_ex::CancelContext::Background(), req);
    return reply ? reply->body : "transport: " + reply.error().Message();
  }

 private:
  httplib::Server srv_;
  int port_ = 0;
  std::thread thread_;
  Handler handler_;
  std::shared_ptr<const RequestContext> ctx_;
  http_ex::HttpClient client_;
};

std::string Outcome(const Result<Credentials>& r) {
  return r ? "creds:" + r->DUZAccessCredentials : "error:" + r.error().Message();
}

TEST(RequestCreds, CredentialsFromHeaders) {
  Gateway gw;
  const std::string hdr = B64Creds(Creds("duz-header", 3600));
  const std::string bearer = B64Creds(Creds("duz-bearer", 3600));
  Credentials placeholder = Creds("", 3600);
  placeholder.AccessId = "p-k8s";
  placeholder.UniqueId = "u-1";

  auto fromHeader = [](const Request& r) {
    auto c = GetCredsFromHeader(r);
    return c ? *c : "error:" + c.error().Message();
  };
  auto extract = [](const Request& r) { return Outcome(extractCredsFromHeader(r, "http://127.0.0.1:1", {})); };
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string header, extracted;
  } cases[] = {
      {"client-creds header preferred", {{"MorvelinProxyAPI-ClientCreds", hdr}, {"Authorization", "Bearer " + bearer}},
       hdr, "creds:duz-header"},
      {"bearer", {{"Authorization", "Bearer " + bearer}}, bearer, "creds:duz-bearer"},
      {"header name in any case", {{"morvelinproxyapi-clientcreds", hdr}}, hdr, "creds:duz-header"},
      {"lower-case scheme", {{"Authorization", "bearer " + bearer}}, "error:Client credentials not found",
       "error:Client credentials not found"},
      {"empty bearer", {{"Authorization", "Bearer "}}, "error:Client credentials not found",
       "error:Client credentials not found"},
      {"nothing", {}, "error:Client credentials not found", "error:Client credentials not found"},
      {"not base64", {{"Authorization", "Bearer %%%"}}, "%%%", "error:Client credentials not found"},
      {"59 seconds left", {{"Authorization", "Bearer " + B64Creds(Creds("duz-old", 59))}},
       B64Creds(Creds("duz-old", 59)), "error:Invalid client credentials"},
      {"offline placeholder", {{"Authorization", "Bearer " + B64Creds(placeholder)}}, B64Creds(placeholder),
       "error:Client credentials not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gw.Call(fromHeader, c.headers), c.header) << c.name;
    EXPECT_EQ(gw.Call(extract, c.headers), c.extracted) << c.name;
  }
  // The not-found error is one value callers test for.
  auto missing = [](const Request& r) {
    auto c = GetCredsFromHeader(r);
    return std::string(!c && c.error().Is(ErrClientCredsNotFound()) ? "same" : "other");
  };
  EXPECT_EQ(gw.Call(missing, {}), "same");
}

TEST(RequestCreds, CredentialsFromContextAndCookies) {
  Gateway gw;
  auto ctx = std::make_shared<RequestContext>();
  ctx->creds = std::make_shared<Credentials>(Creds("duz-ctx", 3600));
  auto extract = [](const Request& r) { return Outcome(ExtractCredentials(r, "http://127.0.0.1:1", {})); };
  EXPECT_EQ(gw.Call(extract, {{"Authorization", "Bearer x"}}, ctx), "creds:duz-ctx");

  auto cookies = [](const Request& r) {
    auto c = ExtractCredsFromCookie(r, "http://127.0.0.1:1", {});
    return c.creds.AuthAccessCredentials + "|" + c.creds.DUZAccessCredentials + "|" + c.creds.KFMsAccessCredentials +
           "|" + (c.err ? c.err->Message() : "");
  };
  auto b64 = [](const char* s) { return urlx::Base64StdEncode(s); };
  cache::testing::LogCapture logs;
  struct Case {
    std::string cookie, want;
  } cases[] = {
      {"auth_creds=" + b64("A") + "; duz_creds=" + b64("D") + "; fkm_creds=" + b64("K"), "A|D|K|"},
      {"auth_creds=" + b64("A") + "; duz_creds=; fkm_creds=" + b64("K"), "A|||Cookie: duz_creds value is empty"},
      {"auth_creds=" + b64("A") + "; duz_creds=" + b64("D"), "A|D||Client credentials not found"},
      {"auth_creds=***", "|||illegal base64 data at input byte 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(gw.Call(cookies, {{"Cookie", c.cookie}}), c.want) << c.cookie;
  EXPECT_TRUE(logs->Has("Failed to read cookie fkm_creds. Error: http: named cookie not present"));
  EXPECT_TRUE(logs->Has("Failed to decode cookie auth_creds. Error: illegal base64 data at input byte 0"));
  for (const auto& line : logs->Lines()) EXPECT_EQ(line.find(b64("D")), std::string::npos) << line;
}

TEST(RequestCreds, CustomHeadersAndRemoteAddress) {
  Gateway gw;
  auto custom = [](const Request& r) {
    std::string out;
    for (auto& [k, v] : GetCustomHeaders(r, "acc/p-gw/cluster", "https://gw.example")) out += k + "=" + v.at(0) + ";";
    return out;
  };
  std::vector<std::pair<std::string, std::string>> headers{{"morvelinclienttype", "cli"},
                                                           {"Morvelin-Tvx-Session-Id", "s-1"},
                                                           {"Morvelin-Tvx-Client-Ip", ""}};
  const std::string base = "Gw-Address=https://gw.example;Gw-Cluster-Identity=";
  EXPECT_EQ(gw.Call(custom, headers), base + "acc/p-gw/cluster;Morvelin-Tvx-Session-Id=s-1;Morvelinclienttype=cli;");
  {
    ::setenv("MORVELIN_PUBLIC", "", 1);
    EXPECT_EQ(gw.Call(custom, headers),
              base + "morvelin-public-gateway;Morvelin-Tvx-Session-Id=s-1;Morvelinclienttype=cli;");
    ::unsetenv("MORVELIN_PUBLIC");
  }

  auto remote = [](const Request& r) { return ExtractRemoteAddr(r); };
  EXPECT_TRUE(gw.Call(remote, {}).starts_with("127.0.0.1:"));
  EXPECT_EQ(gw.Call(remote, {{"X-Forwarded-For", "10.0.0.1, 10.0.0.2"}, {"X-Forwarded-Port", "443"}}),
            "10.0.0.1:443, 10.0.0.2:443");
  EXPECT_EQ(gw.Call(remote, {{"X-Forwarded-For", "10.0.0.1,10.0.0.2"}}), "10.0.0.1,10.0.0.2");
  ASSERT_TRUE(http_ex::SetTrustedProxyCIDRs({"127.0.0.1/32"}));
  EXPECT_EQ(gw.Call(remote, {{"X-Forwarded-For", "10.0.0.9"}}), "10.0.0.9");
  EXPECT_EQ(gw.Call(custom, {{"X-Forwarded-For", "10.0.0.9"}}),
            base + "acc/p-gw/cluster;Morvelinoriginalclientip=10.0.0.9;");
  http_ex::SetTrustedProxies(nullptr);
}

std::string Refusal(const Result<RequestCreds>& r) {
  if (r) return "ok:" + r->token.Claims.AccessId + (r->fromCookie ? ":cookie" : "");
  const auto* ex = utils::AsHttpException(r.error());
  if (ex == nullptr) return "plain:" + r.error().Message();
  return std::to_string(ex->Code) + " " + ex->Error + " " + ex->Msg;
}

TEST(RequestCreds, GatewayLevelAuthentication) {
  Gateway gw;
  auto run = [](const Request& r) { return Refusal(getCredsFromRequest(r)); };
  EXPECT_EQ(gw.Call(run, {}), "503 AuthenticationFailed no connectivity to SAAS");

  SigningAuth auth;
  const std::string hdr = B64Creds(Creds(auth.Duz("p-header"), 3600));
  const std::string bearer = B64Creds(Creds(auth.Duz("p-bearer"), 3600));
  auto b64 = [](const std::string& s) { return urlx::Base64StdEncode(s); };
  const std::string cookies = "auth_creds=" + b64("A") + "; duz_creds=" + b64(auth.Duz("p-cookie")) +
                              "; fkm_creds=" + b64("K");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string want;
  } cases[] = {
      {"bearer preferred over the client-creds header",
       {{"MorvelinProxyAPI-ClientCreds", hdr}, {"Authorization", "Bearer " + bearer}}, "ok:p-bearer"},
      {"client-creds header", {{"MorvelinProxyAPI-ClientCreds", hdr}}, "ok:p-header"},
      {"lower-case scheme", {{"Authorization", "bearer " + bearer}},
       "401 AuthenticationFailed Bearer token not specified"},
      {"cookies of this build", {{"Cookie", "run-id-cookie=1.2.3.abc; " + cookies}}, "ok:p-cookie:cookie"},
      {"cookies of an older build", {{"Cookie", "run-id-cookie=1.2.2.old; " + cookies}},
       "401 AuthenticationFailed authentication required"},
      {"cookie missing", {{"Cookie", "run-id-cookie=1.2.3.abc; auth_creds=" + b64("A")}},
       "401 CredentialsNotFound Invalid client credentials Client credentials not found"},
      {"unsigned credentials", {{"Authorization", "Bearer " + B64Creds(Creds(fake::MakeUnsignedJwt("{}"), 3600))}},
       ""},
  };
  for (const auto& c : cases) {
    std::string got = gw.Call(run, c.headers);
    if (c.want.empty()) {
      EXPECT_TRUE(got.starts_with("401 AuthenticationFailed ")) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
}

TEST(RequestCreds, ClaimsAndClientDetails) {
  SigningAuth auth;
  EXPECT_EQ(*ClientDetailsFromCreds(""), "offline placeholder (no DUZ creds)");
  EXPECT_EQ(*ClientDetailsFromCreds(auth.Duz("p-1")),
            "account-id: acc-1, access-id: p-1, access-type: api_key, attributes: map[client_ip:[]]");
  auto bad = ClientDetailsFromCreds("a.%%%.c");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(utils::IsFatalError(bad.error()));
  EXPECT_EQ(bad.error().Message(), "invalid creds");
  EXPECT_TRUE(bad.error().Cause()->Message().starts_with("failed to decode segment. ")) << bad.error().Cause()->Message();
}

TEST(RequestCreds, PerRequestClient) {
  Gateway gw;
  SigningAuth auth;
  ClientBuildOptions opts;
  opts.duzURL = "http://127.0.0.1:1";
  opts.authURL = auth.svc->BaseUrl();
  opts.extractor = [](const Request& r, const std::string& url) { return ExtractCredentials(r, url, {}); };
  auto build = [&opts](const Request& r) {
    auto c = GetMorvelinClient(r, opts, "acc/p-gw/c", "https://gw");
    if (!c) {
      const auto* ex = utils::AsHttpException(c.error());
      return ex ? std::to_string(ex->Code) + " " + ex->Error + " " + ex->Msg : c.error().Message();
    }
    auto cfg = (*c)->GetConfig();
    return cfg->AccessID + "|" + cfg->AccessType + "|" + (cfg->RestrictClient ? "restricted" : "") + "|" +
           (cfg->TmpToken ? "tmp" : "") + "|" + cfg->CustomHeaders.at("Gw-Cluster-Identity").at(0);
  };
  EXPECT_EQ(gw.Call(build, {}), "401 CredentialsNotFound Client credentials not found");
  EXPECT_EQ(gw.Call(build, {{"Authorization", "Bearer " + B64Creds(Creds(auth.Duz("p-caller"), 3600))}}),
            "p-caller|static_creds|restricted|tmp|acc/p-gw/c");
}

}  // namespace
}  // namespace morvelin::gateway::requests

namespace morvelin::gateway::requests {
namespace {

TEST(RequestCreds, TemporaryTokensAreExchangedOrAttached) {
  testing::InstalledCache installed;
  auto svc = fake::FakeAuthService::Start();
  svc->Server().Route("GET", "/get-tmp-creds", [&svc](const fake::RecordedRequest& r) {
    if (r.Header("morvelinaccesstoken") != "t-good") return fake::Reply::Json(401, R"({"error":"bad token"})");
    return svc->IssueSystemCredentials("p-tok");
  });
  Gateway gw;
  const std::string url = svc->BaseUrl();
  auto extract = [url](const Request& r) { return Outcome(extractCredsFromHeader(r, url, {})); };
  EXPECT_TRUE(gw.Call(extract, {{"Authorization", "Bearer t-good"}}).starts_with("creds:ey"));
  // The exchange's own error is not passed on.
  EXPECT_EQ(gw.Call(extract, {{"Authorization", "Bearer t-bad"}}), "error:Client credentials not found");

  // Context credentials without a token take the request's cached token.
  auto ctx = std::make_shared<RequestContext>();
  ctx->creds = std::make_shared<Credentials>(Creds("duz-ctx", 3600));
  auto attach = [url](const Request& r) {
    auto c = ExtractCredentials(r, url, {});
    return c ? c->Token : "error:" + c.error().Message();
  };
  EXPECT_EQ(gw.Call(attach, {{"Cookie", "token_creds=t-good"}}, ctx), "t-good");
  EXPECT_EQ(ctx->creds->Token, "t-good");  // changed in place
}

}  // namespace
}  // namespace morvelin::gateway::requests
