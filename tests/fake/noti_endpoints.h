// The endpoints the notification forwarders post to, on FakeServer
// (127.0.0.1 only). Each records what it receives (Requests() of its server)
// and plays scripted replies (Enqueue on its server) before its own.
//
//   auto slack = fake::ChatWebhook::Start("/services/T/B/X");   // 200 "ok"
//   slack->server->Enqueue({.status = 204});
//   auto hook = fake::WebhookEndpoint::Start(pki, {.basicUser = "u", .basicPassword = "p"});
//   auto sn = fake::ServiceNowInstance::Start(pki, "/api/x/app", appPublicKeyPem);
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "infra/jwt/jwt.h"

namespace morvelin::fake {

// A chat service's incoming webhook (both chat kinds): POSTs to `path` are
// answered 200 with the text "ok".
struct ChatWebhook {
  std::unique_ptr<FakeServer> server;
  std::string path;
  std::string Url() const { return server->BaseUrl() + path; }

  static std::unique_ptr<ChatWebhook> Start(std::string path) {
    auto w = std::make_unique<ChatWebhook>();
    w->server = FakeServer::Start();
    if (!w->server) return nullptr;
    w->path = std::move(path);
    Reply ok;
    ok.status = 200;
    ok.body = "ok";
    ok.contentType = "text/plain";
    w->server->Route("POST", w->path, ok);
    return w;
  }
};

// A customer's webhook endpoint on HTTPS with the test CA. With a user name
// it demands that Basic login, with a token that Bearer token (401 "denied"
// otherwise); with requireClientCert the TLS handshake demands a client
// certificate the test CA signed. Accepted posts get 200 {"received":true}.
struct WebhookEndpoint {
  struct Options {
    std::string basicUser, basicPassword, bearerToken;
    bool requireClientCert = false;
  };
  std::unique_ptr<FakeServer> server;
  std::string Url() const { return server->BaseUrl() + "/hook"; }

  static std::unique_ptr<WebhookEndpoint> Start(const TestPki& pki, Options opts) {
    auto w = std::make_unique<WebhookEndpoint>();
    w->server = FakeServer::Start({.tls = true, .pki = &pki, .requireClientCert = opts.requireClientCert});
    if (!w->server) return nullptr;
    std::string expected;
    if (!opts.basicUser.empty()) {
      expected = "Basic " + urlx::Base64StdEncode(opts.basicUser + ":" + opts.basicPassword);
    } else if (!opts.bearerToken.empty()) {
      expected = "Bearer " + opts.bearerToken;
    }
    w->server->Route("POST", "/hook", [expected](const RecordedRequest& r) {
      if (!expected.empty() && r.HeaderValues("Authorization") != std::vector<std::string>{expected}) {
        return Reply::Json(401, "denied");
      }
      return Reply::Json(200, R"({"received":true})");
    });
    return w;
  }
};

// A ServiceNow instance on HTTPS with the test CA: "/oauth_token.do" at the
// root grants a fresh token for a JWT-bearer assertion signed with the
// application's key (verified with its public key; audience and issuer the
// client id, 300 seconds of life); "<prefix>/requestaccess" and
// "<prefix>/morvelin-events" accept a Basic login of `user`:`password` or a
// token granted before, and answer 200 {"result":"ok"}.
struct ServiceNowInstance {
  std::unique_ptr<FakeServer> server;
  std::string prefix;
  std::shared_ptr<std::atomic<int>> granted = std::make_shared<std::atomic<int>>(0);

  static std::unique_ptr<ServiceNowInstance> Start(const TestPki& pki, std::string prefix,
                                                   std::string appPublicKeyPem, std::string clientId,
                                                   std::string user, std::string password) {
    auto sn = std::make_unique<ServiceNowInstance>();
    sn->server = FakeServer::Start({.tls = true, .pki = &pki});
    if (!sn->server) return nullptr;
    sn->prefix = prefix;
    auto granted = sn->granted;
    sn->server->Route("POST", "/oauth_token.do", [=](const RecordedRequest& r) {
      auto form = urlx::ParseQuery(r.body);
      if (!form) return Reply::Json(400, R"({"error":"bad form"})");
      const auto one = [&](const char* k) {
        auto it = form->find(k);
        return it == form->end() || it->second.empty() ? std::string() : it->second.front();
      };
      if (one("grant_type") != "urn:ietf:params:oauth:grant-type:jwt-bearer" || one("client_id") != clientId) {
        return Reply::Json(400, R"({"error":"bad grant"})");
      }
      jwt::StandardClaims claims;
      auto key = jwt::ParsePublicKeyFromPEM(appPublicKeyPem);
      auto parsed = jwt::ParseWithClaims(one("assertion"), claims, [&](const jwt::Token& t) -> Result<jwt::Key> {
        if (t.Method == nullptr || t.Method != jwt::GetSigningMethod("RS256")) return Fail("not RS256");
        return key;
      });
      if (!parsed || claims.Audience != clientId || claims.Issuer != clientId ||
          claims.ExpiresAt - claims.IssuedAt != 300) {
        return Reply::Json(401, R"({"error":"bad assertion"})");
      }
      const int n = ++*granted;
      return Reply::Json(200, R"({"access_token":"tok-)" + std::to_string(n) +
                                  R"(","scope":"useraccount","token_type":"Bearer","expires_in":1799})");
    });
    const std::string basic = "Basic " + urlx::Base64StdEncode(user + ":" + password);
    const auto events = [=](const RecordedRequest& r) {
      const std::string auth = r.Header("Authorization");
      bool ok = auth == basic;
      for (int i = 1; i <= *granted && !ok; ++i) ok = auth == "Bearer tok-" + std::to_string(i);
      if (!ok) return Reply::Json(401, R"({"error":"denied"})");
      return Reply::Json(200, R"({"result":"ok"})");
    };
    sn->server->Route("POST", prefix + "/requestaccess", events);
    sn->server->Route("POST", prefix + "/morvelin-events", events);
    return sn;
  }
};

}  // namespace morvelin::fake
