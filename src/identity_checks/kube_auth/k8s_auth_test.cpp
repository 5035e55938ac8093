#include "identity_checks/kube_auth/k8s_auth.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <stop_token>
#include <thread>

#include "core/testing/loopback_listener.h"
#include "core/testing/scratch_dir.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "identity_checks/jwt_peer_testing.h"
#include "infra/log/testing.h"
#include "platform/platform_testing.h"

namespace morvelin::authentication::k8s_auth {
namespace {

using platform::testing::ScopedEnv;

const testing::JwtPeer& P() {
  static testing::JwtPeer p;
  return p;
}

jwt::Key PublicKey(const std::string& name) { return *jwt::ParsePublicKeyFromPEM(P().PublicPem(name)); }

const int64_t kNow = static_cast<int64_t>(std::time(nullptr));

nlohmann::json SaClaims(nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json c{{"iss", "kubernetes/serviceaccount"},
                   {"aud", {"https://kubernetes.default.svc"}},
                   {"exp", kNow + 600},
                   {"iat", kNow},
                   {"kubernetes.io",
                    {{"namespace", "apps"},
                     {"pod", {{"name", "web-1"}, {"uid", "pod-uid-1"}}},
                     {"serviceaccount", {{"name", "builder"}, {"uid", "sa-uid-1"}}}}},
                   {"kubernetes.io/serviceaccount/secret.name", "builder-token"},
                   {"sub", "system:serviceaccount:apps:builder"}};
  for (auto& [k, v] : extra.items()) {
    if (v.is_null()) c.erase(k);
    else c[k] = v;
  }
  return c;
}

std::string ErrorOf(const auto& r) { return r ? "" : r.error().Message(); }

TEST(K8sServiceAccountJwt, IssuerKeysAndClaims) {
  ASSERT_TRUE(testing::HavePyJwt());
  ClusterConfig noKeys;
  ClusterConfig keys;
  keys.PublicKeys = {PublicKey("ec"), PublicKey("rsa")};  // an ECDSA key first
  ClusterConfig custom{.Issuer = "https://oidc.example/cluster"};
  ClusterConfig noIss{.DisableISSValidation = true};
  struct Case {
    const char* name;
    const ClusterConfig* cfg;
    std::string token;
    std::string err;
  } cases[] = {
      {"default issuer", &noKeys, P().Mint("rsa", "RS256", SaClaims()), ""},
      {"another issuer", &noKeys, P().Mint("rsa", "RS256", SaClaims({{"iss", "other"}})), "invalid issuer claim"},
      {"no issuer", &noKeys, P().Mint("rsa", "RS256", SaClaims({{"iss", nullptr}})), "invalid issuer claim"},
      {"configured issuer", &custom, P().Mint("rsa", "RS256", SaClaims({{"iss", "https://oidc.example/cluster"}})),
       ""},
      {"issuer check off", &noIss, P().Mint("rsa", "RS256", SaClaims({{"iss", "other"}})), ""},
      {"aud not a list", &noKeys, P().Mint("rsa", "RS256", SaClaims({{"aud", "one"}})),
       "json: cannot unmarshal string into Go struct field serviceAccount.aud of type []string"},
      {"RS256 by the second key", &keys, P().Mint("rsa", "RS256", SaClaims()), ""},
      {"ES256 by the first key", &keys, P().Mint("ec", "ES256", SaClaims()), ""},
      {"signed by neither", &keys, P().Mint("rsa2", "RS256", SaClaims()),
       "failed to validate JWT:\n\ninvalid signing method\ncrypto/rsa: verification error"},
      {"issued in the future", &keys, P().Mint("rsa", "RS256", SaClaims({{"iat", kNow + 3600}})), ""},
      {"expired", &keys, P().Mint("rsa", "RS256", SaClaims({{"exp", 1000000000}})), "token is expired by "},
      {"HMAC", &keys, [] {
         auto k = jwt::Key::Secret("s");
         AnyMap c{{"iss", Any::Of(std::string("kubernetes/serviceaccount"))}};
         return *jwt::NewWithClaims(jwt::GetSigningMethod("HS256"), jwt::ClaimsRef::OfMap(c)).SignedString(k);
       }(),
       "unsupported JWT signing method"},
      {"not a token", &noKeys, "abc", "token contains an invalid number of segments"},
  };
  for (const auto& c : cases) {
    std::string got = ErrorOf(ParseAndValidateJWT(c.token, *c.cfg));
    // The library says by how long; only the start is fixed.
    if (c.err.ends_with(" by ")) got = got.substr(0, c.err.size());
    EXPECT_EQ(got, c.err) << c.name;
  }

  // The projected object first; the flat claims otherwise.
  auto projected = ParseAndValidateJWT(P().Mint("rsa", "RS256", SaClaims()), noKeys);
  ASSERT_TRUE(projected);
  EXPECT_EQ(projected->Name, "builder");
  EXPECT_EQ(projected->UID, "sa-uid-1");
  EXPECT_EQ(projected->PodName, "web-1");
  EXPECT_EQ(projected->Namespace, "apps");
  EXPECT_EQ(projected->SecretName, "builder-token");
  auto flat = ParseAndValidateJWT(
      P().Mint("rsa", "RS256",
               SaClaims({{"kubernetes.io", nullptr},
                         {"kubernetes.io/serviceaccount/service-account.name", "legacy"},
                         {"kubernetes.io/serviceaccount/service-account.uid", "legacy-uid"},
                         {"kubernetes.io/serviceaccount/namespace", "old-ns"}})),
      noKeys);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->Name, "legacy");
  EXPECT_EQ(flat->UID, "legacy-uid");
  EXPECT_EQ(flat->Namespace, "old-ns");
  EXPECT_EQ(flat->PodName, "");
}

// A Kubernetes API server on 127.0.0.1 over TLS: discovery and TokenReview,
// and the Rancher proxy path, answering what the test sets.
class FakeCluster : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearClientCacheForTesting();
    pki = fake::TestPki::Create().value();
    Serve(false);
  }
  // (Re)starts the API server; `mutual`: it asks for a client certificate.
  void Serve(bool mutual) {
    server = fake::FakeServer::Start({.tls = true, .pki = &pki, .requireClientCert = mutual});
    server->Route("GET", "/apis",
                  fake::Reply::Json(200, R"({"kind":"APIGroupList","groups":[{"name":"apps","preferredVersion":)"
                                         R"({"groupVersion":"apps/v1","version":"v1"}},{"name":"authentication.k8s.io",)"
                                         R"("preferredVersion":{"groupVersion":"authentication.k8s.io/v1","version":"v1"}}]})"));
    Reviewed("system:serviceaccount:apps:builder", "sa-uid-1");
  }
  void Reviewed(const std::string& user, const std::string& uid, bool authenticated = true,
                const std::string& error = "", int status = 201) {
    nlohmann::json st{{"authenticated", authenticated}, {"user", {{"username", user}, {"uid", uid}}}};
    if (!error.empty()) st["error"] = error;
    auto reply = fake::Reply::Json(status, nlohmann::json{{"kind", "TokenReview"}, {"status", st}}.dump());
    server->Route("POST", "/apis/authentication.k8s.io/v1/tokenreviews", reply);
    server->Route("POST", "/k8s/clusters/c-1/apis/authentication.k8s.io/v1/tokenreviews", reply);
  }
  ClusterConfig Cluster() const {
    return ClusterConfig{.Host = server->BaseUrl(), .CACert = urlx::Base64StdEncode(pki.caCertPem),
                         .TokenReviewerJWT = "reviewer-token", .ConfigName = "prod", .ConfigID = "cfg-9"};
  }
  fake::TestPki pki;
  std::unique_ptr<fake::FakeServer> server;
};

TEST_F(FakeCluster, TokenReviewUserNames) {
  const std::string prefix = "failed to authenticate K8s cluster with TokenReview";
  struct Case {
    std::string user;
    bool authenticated;
    std::string error;
    int status;
    std::string want;
  } cases[] = {
      {"system:serviceaccount:apps:builder", true, "", 201, ""},
      {"system:node:n1", true, "", 201, prefix + ". error: unexpected username format"},
      {"alice:x:y:z", true, "", 201, prefix + ". error: username returned is not a service account"},
      {"system:serviceaccount:apps:builder", false, "", 201, prefix + ". error: service account jwt not valid"},
      {"", false, "token expired", 201, prefix + ". error: token expired"},
      {"", false, "", 401,
       prefix + ", error: service account unauthorized. this could mean it has been deleted or recreated with a new "
                "token"},
  };
  for (const std::string kind : {"native_k8s", "rancher"}) {
    ClusterConfig cfg = Cluster();
    cfg.ClusterApiType = kind;
    cfg.RancherApiKey = "rancher-key";
    cfg.RancherClusterId = "c-1";
    for (const auto& c : cases) {
      if (kind == "rancher" && c.status == 401) continue;
      Reviewed(c.user, "uid-7", c.authenticated, c.error, c.status);
      auto r = tokenReviewAPIFactory(cfg)->Review(http_ex::CancelContext::Background(), "sa-jwt", {"aud-1"});
      EXPECT_EQ(ErrorOf(r), c.want) << kind << " " << c.user;
      if (r) {
        EXPECT_EQ(r->Namespace, "apps");
        EXPECT_EQ(r->Name, "builder");
        EXPECT_EQ(r->UID, "uid-7");
      }
    }
    auto reqs = server->Requests();
    ASSERT_FALSE(reqs.empty());
    const auto& last = reqs.back();
    auto body = nlohmann::json::parse(last.body);
    EXPECT_EQ(body["spec"]["token"], "sa-jwt");
    EXPECT_EQ(body["spec"]["audiences"], nlohmann::json({"aud-1"}));
    EXPECT_EQ(last.Header("Authorization"), kind == "rancher" ? "Bearer rancher-key" : "Bearer reviewer-token");
  }
  // Rancher answers 201 only.
  Reviewed("system:serviceaccount:apps:builder", "u", true, "", 200);
  ClusterConfig r = Cluster();
  r.ClusterApiType = "rancher";
  r.RancherClusterId = "c-1";
  EXPECT_EQ(ErrorOf(tokenReviewAPIFactory(r)->Review(http_ex::CancelContext::Background(), "t", {})),
            prefix + ", error: [rancherReviewToken] unexpected result: 200 OK");
}

// A cluster that takes every request and answers none, or only its API
// discovery: each call to it ends at the call limit, or as soon as the
// caller cancels.
class SilentCluster : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearClientCacheForTesting();
    SetClusterCallLimitForTesting(Milliseconds(300));
  }
  void TearDown() override {
    SetClusterCallLimitForTesting(Seconds(15));
    ClearClientCacheForTesting();
  }
  // The Rancher client wants a CA to trust, though the cluster speaks plain HTTP.
  ClusterConfig At(const local_server::LoopbackListener& l, const std::string& kind) const {
    return ClusterConfig{.Host = "http://127.0.0.1:" + std::to_string(l.Port()),
                         .CACert = urlx::Base64StdEncode(pki.caCertPem), .TokenReviewerJWT = "reviewer-token",
                         .ClusterApiType = kind, .RancherApiKey = "rancher-key", .RancherClusterId = "c-1"};
  }
  static std::optional<std::string> DiscoveryOnly(std::string_view head) {
    if (!head.starts_with("GET /apis ")) return std::nullopt;
    return R"({"groups":[{"name":"authentication.k8s.io","preferredVersion":{"version":"v1"}}]})";
  }
  fake::TestPki pki = fake::TestPki::Create().value();
};

TEST_F(SilentCluster, EachCallEndsAtTheLimit) {
  const std::string prefix = "failed to authenticate K8s cluster with TokenReview, error: ";
  local_server::LoopbackListener silent(local_server::NeverAnswer);
  // The discovery that must be answered has all the time it needs; the
  // limit of the review that follows it is set as it is answered.
  local_server::LoopbackListener discoveryOnly(local_server::AnswerOnly([](std::string_view head) {
    auto body = DiscoveryOnly(head);
    if (body) SetClusterCallLimitForTesting(Milliseconds(300));
    return body;
  }));
  struct Case {
    const local_server::LoopbackListener& peer;
    std::string kind, want;
    Duration limit;
  } cases[] = {
      {silent, "native_k8s",
       prefix + "failed to get supported versions for API group authentication.k8s.io, error: kubernetes API "
                "discovery timed out after 300ms",
       Milliseconds(300)},
      {discoveryOnly, "native_k8s", prefix + "kubernetes token review timed out after 300ms", Seconds(60)},
      {silent, "rancher", prefix + "[rancherReviewToken] request failed: rancher token review timed out after 300ms",
       Milliseconds(300)},
  };
  for (const auto& c : cases) {
    SetClusterCallLimitForTesting(c.limit);
    const auto start = std::chrono::steady_clock::now();
    auto r = tokenReviewAPIFactory(At(c.peer, c.kind))->Review(http_ex::CancelContext::Background(), "t", {});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ErrorOf(r), c.want) << c.kind;
    EXPECT_GE(took, std::chrono::milliseconds(290)) << c.kind;
    EXPECT_LT(took, std::chrono::seconds(10)) << c.kind;
  }
}

TEST_F(SilentCluster, ACancelledCallerEndsTheReview) {
  SetClusterCallLimitForTesting(Seconds(60));
  local_server::LoopbackListener discoveryOnly(local_server::AnswerOnly(DiscoveryOnly));
  std::stop_source stop;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = tokenReviewAPIFactory(At(discoveryOnly, "native_k8s"))
               ->Review(http_ex::CancelContext::Background().WithStop(stop.get_token()), "t", {});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  const std::string err = ErrorOf(r);
  EXPECT_TRUE(err.starts_with("failed to authenticate K8s cluster with TokenReview, error: Post ")) << err;
  EXPECT_TRUE(err.ends_with(": context canceled")) << err;
}

TEST_F(FakeCluster, GatewaySignedTokenRoundTrip) {
  auto previous = log::GetLogger();
  auto logger = std::make_shared<log::testing::RecordingLogger>();
  log::SetLogger(logger);
  ClusterConfig cfg = Cluster();
  K8SAuth auth;
  auth.Cluster = std::make_shared<ClusterConfig>(cfg);
  auth.Issuer = std::make_shared<KubeAuthMethodTokenIssuer>(KubeAuthMethodTokenIssuer{
      .AccessId = "p-kube", .SigningKey = *jwt::ParsePrivateKeyFromPEM(P().PrivatePem("rsa2")),
      .TokenExpirationInSec = 5, .MachineTime = 1700000000});
  auth.K8SClaims = {"podName", "namespace"};
  EXPECT_FALSE(auth.IsTokenReviewFactorySet());
  auth.trFactory = tokenReviewAPIFactory;
  ASSERT_TRUE(auth.IsTokenReviewFactorySet());

  auto token = auth.CreateKubeAuthMethodToken(P().Mint("rsa", "RS256", SaClaims()));
  ASSERT_TRUE(token) << token.error().Message();
  // PyJWT checks the RS256 signature with the issuer's public key.
  std::ofstream(P().Path("issuer.pub")) << P().PublicPem("rsa2");
  std::string verified = P().Verify(P().Path("issuer.pub"), *token);
  ASSERT_EQ(verified.front(), '{') << verified;
  // The claims in their fixed order; a zero lifetime is at least 10 seconds.
  auto payload = *jwt::DecodeSegment(jwt::SplitToken(*token)->claims);
  auto j = nlohmann::ordered_json::parse(payload);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"access_id", "nonce", "token_type", "service_account_name",
                                            "service_account_uid", "pod_name", "pod_uid",
                                            "service_account_secret_name", "namespace", "config_name", "config_id",
                                            "k8s_id", "aud", "exp", "iat", "sub"}));
  EXPECT_EQ(j["k8s_id"], "web-1,apps");
  EXPECT_EQ(j["exp"], 1700000010);
  EXPECT_EQ(j["iat"], 1700000000);
  EXPECT_EQ(j["sub"], "morvelin-auth-kube");
  EXPECT_EQ(j["token_type"], "k8s");
  EXPECT_EQ(j["aud"], "https://kubernetes.default.svc");
  EXPECT_EQ(j["nonce"].get<std::string>().size(), 16u);

  // An empty pod name leaves no comma in front.
  auto noPod = auth.CreateKubeAuthMethodToken(
      P().Mint("rsa", "RS256", SaClaims({{"kubernetes.io", {{"namespace", "apps"},
                                                             {"serviceaccount", {{"name", "builder"}, {"uid", "sa-uid-1"}}}}}})));
  ASSERT_TRUE(noPod);
  EXPECT_EQ(nlohmann::json::parse(*jwt::DecodeSegment(jwt::SplitToken(*noPod)->claims))["k8s_id"], "apps");

  // The review disagrees on the service account: logged and refused.
  Reviewed("system:serviceaccount:apps:deployer", "sa-uid-1");
  EXPECT_EQ(ErrorOf(auth.CreateKubeAuthMethodToken(P().Mint("rsa", "RS256", SaClaims()))),
            "failed to verify Kubernetes JWT via review API. error: JWT names did not match");
  EXPECT_TRUE(logger->Has("ERROR: failed to verify Kubernetes JWT via review API. error: JWT names did not match"));
  log::SetLogger(previous);
}

TEST(K8sGatewayToken, AuthenticateKubernetesSignature) {
  KubeAuthMethodTokenIssuer issuer{.AccessId = "p-kube", .SigningKey = *jwt::ParsePrivateKeyFromPEM(P().PrivatePem("rsa")),
                                   .TokenExpirationInSec = 3600};
  auto sign = [&](ServiceAccount sa, std::string access = "p-kube") {
    KubeAuthMethodTokenIssuer i = issuer;
    i.AccessId = access;
    auto claims = GetKubeClaims(i, sa, "prod", "cfg-9", "id");
    return *jwt::NewWithClaims(jwt::GetSigningMethod("RS256"), *claims).SignedString(i.SigningKey);
  };
  const ServiceAccount web{.Name = "builder", .UID = "u", .PodName = "web-1", .Namespace = "apps",
                           .Audience = {"api"}};
  ServiceAccount deployer = web;
  deployer.Name = "deployer";
  ServiceAccount db = web;
  db.PodName = "db-1";
  // DER of the public key, base64, as the auth method stores it.
  std::string pem = P().PublicPem("rsa");
  std::string b64;
  for (size_t p = pem.find('\n') + 1; p < pem.rfind("-----END"); p = pem.find('\n', p) + 1)
    b64 += pem.substr(p, pem.find('\n', p) - p);
  types::KubernetesAccessRules rules{.ServiceAccountNames = {"builder"}, .Namespaces = {"*"},
                                     .PodNames = {"web-*"}, .PubKeyValue = b64};
  const std::string prefix = "error while validating Kubernetes token: ";
  struct Case {
    const char* name;
    std::string token;
    std::string access;
    types::KubernetesAccessRules rules;
    std::string err;
  } cases[] = {
      {"bounds met", sign(web), "p-kube", rules, ""},
      {"another service account", sign(deployer), "p-kube", rules, prefix + "Invalid service account name deployer"},
      {"pod outside the pattern", sign(db), "p-kube", rules, prefix + "Invalid pod name db-1"},
      {"another access id", sign(web), "p-other", rules, prefix + "Invalid access id p-kube"},
      {"audience", sign(web), "p-kube",
       [&] {
         auto r = rules;
         r.Audience = "other";
         return r;
       }(),
       prefix + "Invalid Audience api"},
      {"namespace bound", sign(web), "p-kube",
       [&] {
         auto r = rules;
         r.Namespaces = {"prod-*", "dev"};
         return r;
       }(),
       prefix + "Invalid service account namespace apps"},
      {"signed by another key", P().Mint("rsa2", "RS256", {{"access_id", "p-kube"}}), "p-kube", rules,
       "failed to parse and validate Kubernetes auth method JWT. crypto/rsa: verification error"},
      {"ES256", P().Mint("ec", "ES256", {{"access_id", "p-kube"}}), "p-kube", rules,
       "failed to parse and validate Kubernetes auth method JWT. unexpected signing method: ES256"},
      {"no nonce", P().Mint("rsa", "RS256", {{"access_id", "p-kube"}, {"token_type", "k8s"}}), "p-kube", rules,
       prefix + "Missing nonce field"},
      {"not a k8s token", P().Mint("rsa", "RS256", {{"access_id", "p-kube"}, {"token_type", "ldap"}}), "p-kube",
       rules, "failed to parse and validate Kubernetes auth method JWT. unsupported token type: ldap"},
      {"bad key", sign(web), "p-kube", types::KubernetesAccessRules{.PubKeyValue = "%%"},
       "error decoding public key. illegal base64 data at input byte 0"},
  };
  for (const auto& c : cases) {
    auto r = AuthenticateKubernetesSignature(&c.rules, c.token, c.access);
    EXPECT_EQ(ErrorOf(r), c.err) << c.name;
    if (r) { EXPECT_EQ(r->PodName, "web-1"); }
  }
}

TEST(K8sGatewayToken, LifetimeAndUniqueId) {
  KubeAuthMethodTokenIssuer issuer{.AccessId = "A", .MachineTime = 1700000000};
  const ServiceAccount sa{.Name = "n", .UID = "u"};
  for (auto [seconds, exp] : {std::pair<int64_t, int64_t>{0, 1700000010}, {5, 1700000010}, {3600, 1700003600}}) {
    issuer.TokenExpirationInSec = seconds;
    EXPECT_EQ(GetKubeClaims(issuer, sa, "", "", "")->StandardClaims.ExpiresAt, exp) << seconds;
  }
  EXPECT_EQ(ErrorOf(GetKubeClaims(issuer, ServiceAccount{.Name = "n"}, "", "", "")), "could not parse UID from claims");

  struct Case {
    std::optional<types::KubernetesResourceParams> params;
    std::string want;
  } cases[] = {
      {std::nullopt, "A--"},
      {types::KubernetesResourceParams{.ConfigID = "C", .K8SID = "K"}, "A-C-K"},
      {types::KubernetesResourceParams{.PodName = "web-7d9f8c6b5-x2k4p", .ConfigID = "C", .K8SID = "K",
                                       .UsePodIdInUniqueId = true},
       "A-C-K-web"},
      {types::KubernetesResourceParams{.PodName = "my-api-7d9f8c6b5-x2k4p", .ConfigID = "C", .K8SID = "K",
                                       .UsePodIdInUniqueId = true},
       "A-C-K-my-api"},
      {types::KubernetesResourceParams{.PodName = "web-1", .ConfigID = "C", .K8SID = "K", .UsePodIdInUniqueId = true},
       "A-C-K-"},
  };
  for (const auto& c : cases) EXPECT_EQ(UniqueID("A", c.params ? &*c.params : nullptr), c.want) << c.want;
  {
    ScopedEnv uid("MORVELIN_K8S_APP_UID_AS_CLIENT", "True");
    EXPECT_TRUE(GetKubeClaims(issuer, sa, "", "", "")->KubernetesResourceParams.UsePodIdInUniqueId);
  }
  ScopedEnv uid("MORVELIN_K8S_APP_UID_AS_CLIENT", "yes");
  EXPECT_FALSE(GetKubeClaims(issuer, sa, "", "", "")->KubernetesResourceParams.UsePodIdInUniqueId);
}

TEST(K8sSettings, RateAndSkipTls) {
  struct Case {
    const char* qps;
    const char* burst;
    int32_t wantQps;
    int64_t wantBurst;
  } cases[] = {{nullptr, nullptr, 5, 10}, {"abc", "25", 5, 25}, {"", "", 5, 10}, {"50", "x", 50, 10},
               {"99999999999", "-3", 5, -3}, {"2147483647", "99999999999", 10000, 10000},
               {"10000", "99999999999999999999", 10000, 10}};
  for (const auto& c : cases) {
    ScopedEnv q("K8S_TOKEN_REVIEW_QPS", c.qps);
    ScopedEnv b("K8S_TOKEN_REVIEW_BURST", c.burst);
    EXPECT_EQ(tokenReviewQPS(), c.wantQps);
    EXPECT_EQ(tokenReviewBurst(), c.wantBurst);
  }
  struct Skip {
    const char* value;
    bool on;
  } skips[] = {{nullptr, false}, {"", false}, {"false", false}, {"0", false}, {"no", false},
               {"true", true},   {"1", true}, {"TRUE", true},   {"t", true}};
  for (const auto& s : skips) EXPECT_EQ(ParseSkipTlsVerification(s.value), s.on) << (s.value ? s.value : "unset");
}

TEST_F(FakeCluster, TlsCheckedUnlessSkipped) {
  // "false" keeps the check: a cluster whose CA is not given is refused.
  ScopedEnv skip("K8S_SKIP_TLS_VERIFICATION", "false");
  ReloadSkipTlsForTesting();
  ClusterConfig cfg = Cluster();
  cfg.CACert.clear();
  auto r = tokenReviewAPIFactory(cfg)->Review(http_ex::CancelContext::Background(), "t", {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with(
      "failed to authenticate K8s cluster with TokenReview, error: failed to get supported versions for API group "
      "authentication.k8s.io, error: "))
      << r.error().Message();
  EXPECT_EQ(server->RequestCount(), 0u);
  ReloadSkipTlsForTesting();
}

TEST_F(FakeCluster, SkippedTlsCheckReachesAClusterOfUnknownAuthority) {
  ScopedEnv skip("K8S_SKIP_TLS_VERIFICATION", "true");
  ReloadSkipTlsForTesting();
  for (const std::string kind : {"native_k8s", "rancher"}) {
    ClearClientCacheForTesting();
    ClusterConfig cfg = Cluster();
    cfg.CACert.clear();
    cfg.ClusterApiType = kind;
    cfg.RancherClusterId = "c-1";
    auto r = tokenReviewAPIFactory(cfg)->Review(http_ex::CancelContext::Background(), "t", {});
    EXPECT_TRUE(r) << kind << ": " << r.error().Message();
  }
  EXPECT_EQ(server->RequestCount(), 3u);  // discovery and review, then the Rancher review
  ScopedEnv unset("K8S_SKIP_TLS_VERIFICATION", nullptr);
  ReloadSkipTlsForTesting();
}

TEST_F(FakeCluster, ClientCertificateAuthentication) {
  Serve(true);
  ClusterConfig cfg = Cluster();
  cfg.K8sAuthType = "client_cert";
  cfg.K8sClientCertData = urlx::Base64StdEncode(pki.clientCertPem);
  cfg.K8sClientKeyData = urlx::Base64StdEncode(pki.clientKeyPem);
  auto r = tokenReviewAPIFactory(cfg)->Review(http_ex::CancelContext::Background(), "sa-jwt", {});
  ASSERT_TRUE(r) << r.error().Message();
  auto reqs = server->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_FALSE(reqs[1].HasHeader("Authorization"));  // the certificate is the credential

  // The same fields as a bearer-token configuration: another client, which
  // the server turns away for want of a certificate.
  ClusterConfig bearer = cfg;
  bearer.K8sAuthType = "";
  EXPECT_FALSE(tokenReviewAPIFactory(bearer)->Review(http_ex::CancelContext::Background(), "sa-jwt", {}));
  EXPECT_EQ(server->RequestCount(), 2u);

  struct Case {
    std::string cert, key, want;
  } bad[] = {
      {"@@", cfg.K8sClientKeyData, "failed to decode k8s client certificate, Error: illegal base64 data at input byte 0"},
      {cfg.K8sClientCertData, "@@", "failed to decode k8s client key, Error: illegal base64 data at input byte 0"},
  };
  for (const auto& c : bad) {
    ClusterConfig b = cfg;
    b.K8sClientCertData = c.cert;
    b.K8sClientKeyData = c.key;
    auto made = createK8sClient(b);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().Message(), c.want);
  }
}

TEST_F(FakeCluster, ClientsKeyedByEveryField) {
  // Equal when joined, different field by field: two clients, two tokens.
  ClusterConfig a = Cluster(), b = Cluster();
  a.TokenReviewerJWT = "ab";
  b.TokenReviewerJWT = "a";
  b.K8sClientCertData = "b";
  auto ca = createK8sClient(a), cb = createK8sClient(b);
  ASSERT_TRUE(ca && cb);
  EXPECT_NE(ca->get(), cb->get());
  EXPECT_EQ(createK8sClient(a)->get(), ca->get());
  for (auto* c : {&a, &b}) ASSERT_TRUE(tokenReviewAPIFactory(*c)->Review(http_ex::CancelContext::Background(), "t", {}));
  auto reqs = server->Requests();
  ASSERT_EQ(reqs.size(), 4u);  // discovery and review for each
  EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer ab");
  EXPECT_EQ(reqs[3].Header("Authorization"), "Bearer a");
  EXPECT_EQ(GetClientAuthenticationVersionFromServer(**ca).value(), "client.authentication.k8s.io/v1");
}

TEST(K8sLocalIdentity, InClusterFiles) {
  std::filesystem::path dir = test_env::NewScratchFolder("k8s-pod");
  std::ofstream(dir / "token") << "pod-token\n";
  std::ofstream(dir / "ca.crt") << "CA PEM";
  platform::k8s::SetInClusterPathsForTesting((dir / "token").string(), (dir / "ca.crt").string());
  {
    ScopedEnv host("KUBERNETES_SERVICE_HOST", "10.0.0.1");
    ScopedEnv port("KUBERNETES_SERVICE_PORT", "443");
    auto id = GetK8sLocalIdentity();
    ASSERT_TRUE(id) << id.error().Message();
    EXPECT_EQ(id->Host, "https://10.0.0.1:443");
    EXPECT_EQ(id->Token, "pod-token");
    EXPECT_EQ(id->CACert, urlx::Base64StdEncode("CA PEM"));
  }
  ScopedEnv host("KUBERNETES_SERVICE_HOST", nullptr);
  EXPECT_EQ(ErrorOf(GetK8sLocalIdentity()),
            "failed to get connection details from local pod identity, error: unable to load in-cluster "
            "configuration, KUBERNETES_SERVICE_HOST and KUBERNETES_SERVICE_PORT must be defined");
  platform::k8s::SetInClusterPathsForTesting("", "");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace morvelin::authentication::k8s_auth
