#include "llm/provider_probes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "fake/fake_server.h"
#include "llm/target_checks.h"

namespace morvelin::llm {
namespace {

using fake::FakeServer;
using fake::Reply;

std::string messageOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

// The three probes under one signature, with their message names.
struct Probe {
  const char* name;
  std::function<Result<void>(const std::string& base, const std::string& key)> run;
  const char* path;         // what the probe asks for under a base without a path
  const char* checkFailed;  // the start of the other-status message
  const char* reach;        // "failed to reach <reach> at"
};
const Probe kProbes[] = {
    {"bedrock", [](const std::string& b, const std::string& k) { return BedrockTargetValidate(b, k); },
     "/inference-profiles", "bedrock connectivity check failed: http ", "Bedrock"},
    {"gemini", [](const std::string& b, const std::string& k) { return GeminiTargetValidate(b, k); }, "/v1/models",
     "gemini connectivity check failed: http ", "Gemini"},
    {"grok", [](const std::string& b, const std::string& k) { return GrokTargetValidate(b, k, "team-1"); },
     "/v1/models", "grok connectivity check failed: http ", "Grok"},
};

class ProviderProbes : public ::testing::Test {
 protected:
  void SetUp() override {
    srv_ = FakeServer::Start();
    ASSERT_TRUE(srv_) << "the fake provider could not start";
  }
  void TearDown() override { LLMProbeSettings() = {}; }
  std::unique_ptr<FakeServer> srv_;
};

TEST_F(ProviderProbes, SendOneGetWithTheirCredentialHeader) {
  srv_->Route("GET", "/*", Reply::Json(200, R"({"data":[]})"));
  struct Case {
    std::function<Result<void>()> run;
    std::string target;
    std::string authorization, googKey;
  } cases[] = {
      {[&] { return BedrockTargetValidate(srv_->BaseUrl() + "/model/m1/converse", "BK"); },
       "/inference-profiles?maxResults=1000", "Bearer BK", ""},
      {[&] { return GeminiTargetValidate(srv_->BaseUrl() + "/v1beta/openai/", "GK"); },
       "/v1beta/openai/v1/models", "Bearer GK", ""},
      {[&] { return GeminiTargetValidate(srv_->BaseUrl() + "/", "GK"); }, "/v1/models", "", "GK"},
      {[&] { return GrokTargetValidate(srv_->BaseUrl() + "/v1/", "XK", "team-1"); }, "/v1/models", "Bearer XK", ""},
      {[&] { return GrokTargetValidate(srv_->BaseUrl(), "XK", ""); }, "/v1/models", "Bearer XK", ""},
  };
  for (const auto& c : cases) {
    srv_->ClearRequests();
    EXPECT_EQ(messageOf(c.run()), "") << c.target;
    auto reqs = srv_->Requests();
    ASSERT_EQ(reqs.size(), 1u) << c.target;
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, c.target);
    EXPECT_EQ(reqs[0].body, "");
    EXPECT_EQ(reqs[0].Header("Accept"), "application/json");
    EXPECT_EQ(reqs[0].Header("Authorization"), c.authorization) << c.target;
    EXPECT_EQ(reqs[0].HasHeader("x-goog-api-key"), !c.googKey.empty()) << c.target;
    EXPECT_EQ(reqs[0].Header("x-goog-api-key"), c.googKey);
  }
}

TEST_F(ProviderProbes, OnlyStatus200PassesAndTheBodyIsShownUpToItsCap) {
  std::string longBody;
  for (int i = 0; longBody.size() < 20000; ++i) longBody += "line " + std::to_string(i) + "\n";
  struct Reply_ {
    int status;
    std::string body;
    std::string shown;
  } replies[] = {
      {204, "", ""},
      {401, R"({"error":"invalid key"})", R"({"error":"invalid key"})"},
      {500, "  not trimmed \n", "  not trimmed \n"},
      {403, longBody, longBody.substr(0, 8192)},
  };
  for (const auto& p : kProbes) {
    for (const auto& r : replies) {
      srv_->Enqueue(Reply::Json(r.status, r.body));
      EXPECT_EQ(messageOf(p.run(srv_->BaseUrl(), "K")),
                std::string(p.checkFailed) + std::to_string(r.status) + ": " + r.shown)
          << p.name << " " << r.status;
    }
  }
}

TEST_F(ProviderProbes, MissingKeySendsNothing) {
  for (const auto& p : kProbes) {
    EXPECT_EQ(messageOf(p.run(srv_->BaseUrl(), "")), std::string(p.name) == "gemini" ? "missing API key"
                                                                                       : "missing api key");
  }
  EXPECT_EQ(srv_->RequestCount(), 0u);
}

TEST_F(ProviderProbes, TransportAndReadFailuresNameTheProvider) {
  Reply cut = Reply::Json(200, std::string(4000, 'y'));
  cut.fault = Reply::Fault::CutBody;
  for (const auto& p : kProbes) {
    srv_->Enqueue(cut);
    EXPECT_EQ(messageOf(p.run(srv_->BaseUrl(), "K")),
              std::string("failed to read ") + p.reach + " response: unexpected EOF")
        << p.name;
  }
  // Nothing listens on the port of a stopped server.
  auto gone = FakeServer::Start();
  ASSERT_TRUE(gone);
  const std::string base = gone->BaseUrl();
  gone->Stop();
  const std::string url = base + "/v1/models";
  EXPECT_EQ(messageOf(GrokTargetValidate(base, "K", "")),
            "failed to reach Grok at " + url + ": Get \"" + url + "\": dial tcp " + base.substr(7) +
                ": connect: connection refused");
  // A URL that does not parse is refused before anything is sent.
  EXPECT_EQ(messageOf(GeminiTargetValidate("http://h:x", "K")),
            "failed to create Gemini validation request: parse \"http://h:x/v1/models\": invalid port \":x\" after "
            "host");
  EXPECT_EQ(messageOf(BedrockTargetValidate("http://h:x", "K")),
            "failed to create Bedrock request: parse \"http://h:x/inference-profiles?maxResults=1000\": invalid port "
            "\":x\" after host");
}

// The provider holds its answer until the probe leaves.
TEST_F(ProviderProbes, ASlowProviderEndsAtTheDeadline) {
  LLMProbeSettings().timeout = Milliseconds(300);
  Reply slow = Reply::Json(200, "{}");
  slow.delay = std::chrono::minutes(5);
  srv_->Enqueue(slow);
  auto r = BedrockTargetValidate(srv_->BaseUrl(), "K");
  const std::string url = srv_->BaseUrl() + "/inference-profiles?maxResults=1000";
  EXPECT_TRUE(messageOf(r).starts_with("failed to reach Bedrock at " + url + ": Get \"" + url + "\": ")) << messageOf(r);
}

// GET /hop/N answers 302 to /hop/N+1 until `last`, which answers 200.
void routeHops(FakeServer& srv, int last) {
  srv.Route("GET", "/hop/*", [last](const fake::RecordedRequest& req) {
    const int n = std::stoi(req.path.substr(5));
    if (n >= last) return Reply::Json(200, "{}");
    Reply r = Reply::Json(302, "");
    r.headers = {{"Location", "/hop/" + std::to_string(n + 1)}};
    return r;
  });
}

TEST_F(ProviderProbes, RedirectsAreFollowedUpToTenRequests) {
  // A Grok base whose models list moved: /hop/0/v1/models is not a hop, so
  // the first answer comes from a route of its own.
  Reply moved = Reply::Json(301, "");
  moved.headers = {{"Location", "/hop/1"}};
  srv_->Route("GET", "/base/v1/models", moved);
  routeHops(*srv_, 9);
  EXPECT_EQ(messageOf(GrokTargetValidate(srv_->BaseUrl() + "/base", "K", "")), "");
  auto reqs = srv_->Requests();
  ASSERT_EQ(reqs.size(), 10u);
  for (const auto& r : reqs) EXPECT_EQ(r.Header("Authorization"), "Bearer K") << r.target;

  srv_->ClearRequests();
  routeHops(*srv_, 10);
  const std::string url = srv_->BaseUrl() + "/base/v1/models";
  EXPECT_EQ(messageOf(GrokTargetValidate(srv_->BaseUrl() + "/base", "K", "")),
            "failed to reach Grok at " + url + ": Get \"/hop/10\": stopped after 10 redirects");
  EXPECT_EQ(srv_->RequestCount(), 10u);

  // A redirect without a Location is the reply itself.
  srv_->Enqueue(Reply::Json(302, "moved"));
  EXPECT_EQ(messageOf(GrokTargetValidate(srv_->BaseUrl(), "K", "")),
            "grok connectivity check failed: http 302: moved");
}

TEST_F(ProviderProbes, CredentialsStayWithTheFirstHost) {
  auto other = FakeServer::Start();
  ASSERT_TRUE(other);
  other->Route("GET", "/*", Reply::Json(200, "{}"));
  // Another loopback name for the second server: another host.
  const std::string elsewhere = "http://localhost:" + std::to_string(other->Port());
  for (const auto& p : kProbes) {
    srv_->ClearRequests();
    other->ClearRequests();
    Reply away = Reply::Json(307, "");
    away.headers = {{"Location", elsewhere + "/landing"}};
    srv_->Enqueue(away);
    const std::string base = std::string(p.name) == "gemini" ? srv_->BaseUrl() + "/v1beta/openai" : srv_->BaseUrl();
    EXPECT_EQ(messageOf(p.run(base, "SECRET-KEY-Wm7Fp2Xs5Q")), "") << p.name;
    ASSERT_EQ(srv_->RequestCount(), 1u);
    EXPECT_EQ(srv_->Requests()[0].Header("Authorization"), "Bearer SECRET-KEY-Wm7Fp2Xs5Q");
    auto landed = other->Requests();
    ASSERT_EQ(landed.size(), 1u) << p.name;
    EXPECT_EQ(landed[0].path, "/landing");
    EXPECT_EQ(landed[0].Header("Accept"), "application/json");
    for (const auto& [name, value] : landed[0].headers) {
      EXPECT_EQ(value.find("SECRET-KEY-Wm7Fp2Xs5Q"), std::string::npos) << p.name << " " << name;
    }
  }
  // The native Gemini header does not travel either.
  other->ClearRequests();
  Reply away = Reply::Json(302, "");
  away.headers = {{"Location", elsewhere + "/native"}};
  srv_->Enqueue(away);
  EXPECT_EQ(messageOf(GeminiTargetValidate(srv_->BaseUrl(), "SECRET-KEY-Wm7Fp2Xs5Q")), "");
  ASSERT_EQ(other->RequestCount(), 1u);
  EXPECT_FALSE(other->Requests()[0].HasHeader("x-goog-api-key"));
}

TEST_F(ProviderProbes, HttpsProvidersWithTheirTrust) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki) << pki.error().Message();
  auto tls = FakeServer::Start({.tls = true, .pki = &*pki});
  ASSERT_TRUE(tls) << "the TLS fake provider could not start";
  tls->Route("GET", "/*", Reply::Json(200, "{}"));
  const std::string base = "https://localhost:" + std::to_string(tls->Port());

  LLMProbeSettings().tls.systemRoots = false;
  auto untrusted = BedrockTargetValidate(base, "K");
  EXPECT_TRUE(messageOf(untrusted).ends_with("tls: failed to verify certificate: x509: certificate signed by unknown "
                                             "authority"))
      << messageOf(untrusted);
  EXPECT_TRUE(messageOf(untrusted).starts_with("failed to reach Bedrock at " + base + "/inference-profiles"));

  LLMProbeSettings().tls.rootsPem = pki->caCertPem;
  for (const auto& p : kProbes) EXPECT_EQ(messageOf(p.run(base, "K")), "") << p.name;
  auto reqs = tls->Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].target, "/inference-profiles?maxResults=1000");
  EXPECT_EQ(reqs[1].Header("x-goog-api-key"), "K");
  EXPECT_EQ(reqs[2].target, "/v1/models");
}

}  // namespace
}  // namespace morvelin::llm
