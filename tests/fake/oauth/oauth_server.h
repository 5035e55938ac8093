// Test harness: an OAuth authorization server and the metadata documents of
// a protected MCP endpoint, on a FakeServer over HTTPS.
//
//   auto pki = fake::TestPki::Create().value();
//   auto as = fake::FakeOAuthServer::Start(pki);
//   cfg.MCPURL = as->McpURL();                          // "https://127.0.0.1:PORT/mcp"
//   auto cb = as->Authorize(authorizationURL);          // what the browser would bring back
//   ... resolveAuthCodeToken(ctx, cfg, cb.code, cb.state, ...)
//
// Served: "/.well-known/oauth-protected-resource/mcp" (resource = McpURL),
// "/.well-known/oauth-authorization-server", "/authorize" (redirects to the
// redirect URI with a code, remembering the S256 challenge), "/token" (the
// authorization-code, refresh and client-credentials grants; the client
// authenticates in the form body or with Basic, as `acceptPost` and
// `acceptBasic` allow; a code is accepted once and only with the verifier of
// its challenge and the same redirect URI).
#pragma once

#include <openssl/sha.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/urlx.h"
#include "fake/fake_server.h"

namespace morvelin::fake {

struct FakeOAuthOptions {
  std::string clientId = "client-1";
  std::string clientSecret = "s3cret-client";
  std::vector<std::string> authMethods = {"client_secret_post"};
  bool acceptPost = true;
  bool acceptBasic = true;
  std::optional<int64_t> expiresIn = 3600;  // nullopt: no "expires_in"
  bool refuseRefresh = false;
  std::string rotatedRefreshToken;  // returned by a refresh when not empty
  bool omitAccessToken = false;
};

class FakeOAuthServer {
 public:
  using Options = FakeOAuthOptions;
  // What the codes and access tokens it issues begin with (a number
  // follows), and the refresh token of a sign-in: random-looking, so that a
  // test finding none of them in a text cannot miss one by chance.
  static constexpr const char* kCodePrefix = "code-Zr5Kq8Wm3T-";
  static constexpr const char* kAccessTokenPrefix = "at-Hx6Vb2Np9L-";
  static constexpr const char* kRefreshToken = "refresh-Qd3Tw7Ys4C";
  struct Callback {
    std::string code, state, redirectURI;
  };
  struct TokenCall {
    std::string grantType;
    bool basic = false;     // authenticated with a Basic header
    std::string form;       // the body as sent
  };

  static std::unique_ptr<FakeOAuthServer> Start(const TestPki& pki, Options opts = {}) {
    auto srv = FakeServer::Start({.tls = true, .pki = &pki});
    if (!srv) return nullptr;
    std::unique_ptr<FakeOAuthServer> f(new FakeOAuthServer(std::move(srv), std::move(opts)));
    f->install();
    return f;
  }

  // Stops the server first: its workers use the fields below.
  ~FakeOAuthServer() { srv_->Stop(); }
  FakeOAuthServer(const FakeOAuthServer&) = delete;
  FakeOAuthServer& operator=(const FakeOAuthServer&) = delete;

  FakeServer& Server() { return *srv_; }
  std::string BaseURL() const { return srv_->BaseUrl(); }
  std::string McpURL() const { return srv_->BaseUrl() + "/mcp"; }
  std::string TokenURL() const { return srv_->BaseUrl() + "/token"; }
  // Changes the options, under the lock the server's workers read them with.
  void Configure(const std::function<void(Options&)>& change) {
    std::lock_guard lock(mu_);
    change(opts_);
  }

  // Plays the browser: reads the authorization URL's parameters as the
  // authorization endpoint would and hands out a code for them.
  Callback Authorize(const std::string& authorizationURL) {
    Callback cb;
    auto q = authorizationURL.find('?');
    auto values = urlx::ParseQuery(q == std::string::npos ? "" : authorizationURL.substr(q + 1));
    if (!values) return cb;
    auto get = [&](const char* k) { return values->count(k) ? values->at(k).front() : std::string(); };
    std::lock_guard lock(mu_);
    cb.code = kCodePrefix + std::to_string(++seq_);
    cb.state = get("state");
    cb.redirectURI = get("redirect_uri");
    codes_[cb.code] = {get("code_challenge"), get("code_challenge_method"), cb.redirectURI};
    return cb;
  }

  std::vector<TokenCall> TokenCalls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

  static std::string S256(const std::string& verifier) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), d);
    return urlx::Base64RawURLEncode(std::string_view(reinterpret_cast<const char*>(d), sizeof(d)));
  }

 private:
  struct issued {
    std::string challenge, method, redirectURI;
  };

  FakeOAuthServer(std::unique_ptr<FakeServer> srv, Options opts) : srv_(std::move(srv)), opts_(std::move(opts)) {}

  void install() {
    const std::string base = srv_->BaseUrl();
    srv_->Route("GET", "/.well-known/oauth-protected-resource/mcp", [base](const RecordedRequest&) {
      return Reply::Json(200, R"({"resource":")" + base + R"(/mcp","authorization_servers":[")" + base + R"(/"]})");
    });
    srv_->Route("GET", "/.well-known/oauth-authorization-server", [this, base](const RecordedRequest&) {
      std::string methods;
      for (const auto& m : opts().authMethods) methods += (methods.empty() ? "\"" : ",\"") + m + "\"";
      return Reply::Json(200, R"({"issuer":")" + base + R"(","authorization_endpoint":")" + base +
                                  R"(/authorize","token_endpoint":")" + base +
                                  R"(/token","token_endpoint_auth_methods_supported":[)" + methods + "]}");
    });
    srv_->Route("POST", "/token", [this](const RecordedRequest& r) { return token(r); });
  }

  Options opts() const {
    std::lock_guard lock(mu_);
    return opts_;
  }

  Reply token(const RecordedRequest& r) {
    const Options o = opts();
    auto form = urlx::ParseQuery(r.body).value_or(urlx::Values{});
    auto get = [&](const char* k) { return form.count(k) ? form.at(k).front() : std::string(); };
    TokenCall call{get("grant_type"), false, r.body};
    std::string id = get("client_id"), secret = get("client_secret");
    std::string auth = r.Header("Authorization");
    bool authed = false;
    if (auth.starts_with("Basic ")) {
      call.basic = true;
      auto dec = urlx::Base64StdDecode(auth.substr(6)).value_or("");
      auto colon = dec.find(':');
      authed = o.acceptBasic && colon != std::string::npos &&
               urlx::QueryUnescape(dec.substr(0, colon)).value_or("") == o.clientId &&
               urlx::QueryUnescape(dec.substr(colon + 1)).value_or("") == o.clientSecret;
    } else {
      authed = o.acceptPost && id == o.clientId && secret == o.clientSecret;
    }
    {
      std::lock_guard lock(mu_);
      calls_.push_back(call);
    }
    if (!authed) return Reply::Json(401, R"({"error":"invalid_client"})");
    std::string refresh = kRefreshToken;
    if (call.grantType == "authorization_code") {
      std::lock_guard lock(mu_);
      auto it = codes_.find(get("code"));
      if (it == codes_.end() || it->second.method != "S256" || S256(get("code_verifier")) != it->second.challenge ||
          it->second.redirectURI != get("redirect_uri"))
        return Reply::Json(400, R"({"error":"invalid_grant"})");
      codes_.erase(it);
    } else if (call.grantType == "refresh_token") {
      if (o.refuseRefresh || get("refresh_token").empty()) return Reply::Json(400, R"({"error":"invalid_grant"})");
      refresh = o.rotatedRefreshToken;
    } else if (call.grantType == "client_credentials") {
      refresh.clear();
    } else {
      return Reply::Json(400, R"({"error":"unsupported_grant_type"})");
    }
    std::string body = "{";
    if (!o.omitAccessToken) {
      std::lock_guard lock(mu_);
      body += std::string(R"("access_token":")") + kAccessTokenPrefix + std::to_string(++seq_) + R"(",)";
    }
    body += R"("token_type":"Bearer")";
    if (!refresh.empty()) body += R"(,"refresh_token":")" + refresh + "\"";
    if (o.expiresIn) body += R"(,"expires_in":)" + std::to_string(*o.expiresIn);
    return Reply::Json(200, body + "}");
  }

  std::unique_ptr<FakeServer> srv_;
  Options opts_;
  mutable std::mutex mu_;
  int seq_ = 0;
  std::map<std::string, issued> codes_;
  std::vector<TokenCall> calls_;
};

}  // namespace morvelin::fake
