// Test support for the workload identity: the provider's token endpoint
// "/v1/oauth/token" on a fake server (it checks the JWT-bearer body, counts
// the exchanges and answers as told), identity tokens minted in the test,
// an identity-token source that counts its calls, and a clock the test moves.
//
//   llm::testing::FakeTokenEndpoint ep(*srv);
//   ep.Answer([](int n) { return llm::testing::TokenReply("at-" + std::to_string(n), 3600); });
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "llm/wif_exchange.h"

namespace morvelin::llm::testing {

// An unsigned JWT with these claims (a JSON object's members).
inline std::string MintJWT(const std::string& claims) {
  return urlx::Base64RawURLEncode(R"({"alg":"RS256","typ":"JWT"})") + "." + urlx::Base64RawURLEncode("{" + claims + "}") +
         ".c2ln";
}

inline fake::Reply TokenReply(const std::string& token, long expiresIn, const std::string& scope = "user:inference") {
  return fake::Reply::Json(200, R"({"access_token":)" + json::QuoteString(token) +
                                    R"(,"token_type":"Bearer","expires_in":)" + std::to_string(expiresIn) +
                                    R"(,"scope":)" + json::QuoteString(scope) + "}");
}

class FakeTokenEndpoint {
  // What the route holds, so that the server may outlive the endpoint.
  struct Shared {
    std::mutex mu;
    std::function<fake::Reply(int n)> answer = [](int n) { return TokenReply("at-" + std::to_string(n), 3600); };
    std::atomic<int> exchanges{0};
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();

 public:
  // The exchanges answered so far.
  std::atomic<int>& exchanges = shared_->exchanges;

  explicit FakeTokenEndpoint(fake::FakeServer& srv) {
    srv.Route("POST", "/v1/oauth/token", [shared = shared_](const fake::RecordedRequest& r) {
      auto body = json::ParseAny(r.body);
      const AnyMap* m = body ? body->As<AnyMap>() : nullptr;
      auto field = [&](const char* k) {
        if (m == nullptr || !m->contains(k)) return std::string();
        const std::string* s = m->at(k).As<std::string>();
        return s ? *s : std::string();
      };
      if (field("grant_type") != "urn:ietf:params:oauth:grant-type:jwt-bearer" || field("assertion").empty() ||
          r.Header("Content-Type") != "application/json" || r.HasHeader("Authorization"))
        return fake::Reply::Json(400, R"({"error":{"type":"invalid_request","message":"not a jwt-bearer grant"}})");
      std::function<fake::Reply(int)> answer;
      {
        std::lock_guard l(shared->mu);
        answer = shared->answer;
      }
      return answer(++shared->exchanges);
    });
  }
  FakeTokenEndpoint(const FakeTokenEndpoint&) = delete;
  FakeTokenEndpoint& operator=(const FakeTokenEndpoint&) = delete;

  // Sets the reply to exchange number n (1, 2, ...).
  void Answer(std::function<fake::Reply(int n)> answer) {
    std::lock_guard l(shared_->mu);
    shared_->answer = std::move(answer);
  }
};

// A source that hands out `token` (or fails with `fail` when set), counting
// its calls; `gate`, when set, runs first (a test can hold a mint there).
struct CountingSource final : identityTokenSource {
  mutable std::mutex mu;
  std::string token = "plain-identity-token";
  std::string fail;
  std::function<void()> gate;
  mutable std::atomic<int> calls{0};
  Result<std::string> IdentityToken(const http_ex::CancelContext&) const override {
    ++calls;
    std::function<void()> g;
    std::string t, f;
    {
      std::lock_guard l(mu);
      g = gate, t = token, f = fail;
    }
    if (g) g();
    if (!f.empty()) return Fail(Errorf(f));
    return t;
  }
  void Set(std::string t) {
    std::lock_guard l(mu);
    token = std::move(t);
  }
};

// A clock that moves only when the test says so.
struct ManualClock {
  std::mutex mu;
  WIFClock::time_point now = WIFClock::time_point(std::chrono::seconds(1'800'000'000));
  WIFClock::time_point operator()() {
    std::lock_guard l(mu);
    return now;
  }
  void Advance(std::chrono::seconds d) {
    std::lock_guard l(mu);
    now += d;
  }
};

}  // namespace morvelin::llm::testing
