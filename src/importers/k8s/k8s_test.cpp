#include "importers/k8s/k8s.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stop_token>

#include "core/json.h"
#include "core/urlx.h"
#include "fake/cloud/kube_api.h"
#include "importers/testing/runner_testing.h"

namespace morvelin::importer::k8s {
namespace {

using testing::Drained;
using testing::RecordingLog;
using testing::RunAndDrain;

nlohmann::json object(const std::string& ns, const std::string& name, std::map<std::string, std::string> data,
                      const std::string& created = "2024-05-01T14:00:00Z") {
  nlohmann::json d = nlohmann::json::object();
  for (const auto& [k, v] : data) d[k] = urlx::Base64StdEncode(v);
  nlohmann::json o{{"metadata", {{"namespace", ns}, {"name", name}, {"creationTimestamp", created}}}};
  if (!data.empty()) o["data"] = d;
  return o;
}

std::string b64(const std::string& s) { return urlx::Base64StdEncode(s); }

class K8sImport : public ::testing::Test {
 protected:
  explicit K8sImport(bool requireClientCert = false) : api_(requireClientCert) {
    if (!api_.server && std::getenv("CI")) ADD_FAILURE() << "the fake API server did not start";
    api_.secrets = {
        object("default", "db", {{"user", "admin"}, {"password", "s3cr3t\n"}, {"port", "5432"}}),
        object("default", "empty", {}),
        object("kube-system", "bootstrap", {{"token", "t"}}),
        object("kube", "a", {{"k", "v"}}),
        object("kubernetes", "b", {{"k", "v"}}),
    };
    api_.secretReaders = {"Bearer reader-token"};
  }
  // Settings that reach the fake and trust its authority.
  std::string settings(const std::string& extra) {
    return R"({"server":")" + api_.server->BaseUrl() + R"(","ca":")" + b64(api_.pki.caCertPem) + "\"" + extra + "}";
  }
  Drained run(const std::string& json, http_ex::CancelContext ctx = http_ex::CancelContext::Background()) {
    k8sFetcher f;
    auto ok = json::Unmarshal(json, f);
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().Message());
    return RunAndDrain(f, NewFetcherInput(ctx, &log_, nullptr, 1));
  }
  static std::vector<std::string> names(const Drained& d) {
    std::vector<std::string> out;
    for (const auto& s : d.secrets) out.push_back(s.Name);
    std::sort(out.begin(), out.end());
    return out;
  }

  fake::FakeKubeApi api_;
  RecordingLog log_;
};

TEST_F(K8sImport, OneSecretPerDataEntryOfTheListedNamespaces) {
  ASSERT_TRUE(api_.server);
  struct Case {
    const char* extra;
    const char* path;
    std::vector<std::string> names;
  } cases[] = {
      {"", "/api/v1/secrets",
       {"default/db/password", "default/db/port", "default/db/user", "kube-system/bootstrap/token", "kube/a/k",
        "kubernetes/b/k"}},
      {R"(,"skip_system":true)", "/api/v1/secrets",
       {"default/db/password", "default/db/port", "default/db/user", "kube/a/k", "kubernetes/b/k"}},
      {R"(,"namespace":"default")", "/api/v1/namespaces/default/secrets",
       {"default/db/password", "default/db/port", "default/db/user"}},
  };
  for (const auto& c : cases) {
    api_.server->ClearRequests();
    auto d = run(settings(R"(,"token":"reader-token")" + std::string(c.extra)));
    ASSERT_TRUE(d.result) << c.extra << ": " << d.result.error().Message();
    EXPECT_EQ(names(d), c.names) << c.extra;
    auto reqs = api_.server->Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, c.path);
    EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer reader-token");
  }
  auto d = run(settings(R"(,"token":"reader-token","namespace":"default")"));
  ASSERT_EQ(d.secrets.size(), 3u);
  for (const auto& s : d.secrets) {
    ASSERT_EQ(s.Versions.size(), 1u);
    EXPECT_EQ(s.Versions[0].Version, "1");
    EXPECT_EQ(s.LastUpdated.FormatRFC3339(), "2024-05-01T14:00:00Z");
    if (s.Name == "default/db/password") { EXPECT_EQ(s.Versions[0].Value, "s3cr3t\n"); }
  }
  EXPECT_EQ(log_.Joined(), "");
}

TEST_F(K8sImport, BasicAuthenticationNeedsBothUserAndPassword) {
  ASSERT_TRUE(api_.server);
  api_.secretReaders = {"Basic " + b64("ann:pw 1")};
  auto d = run(settings(R"(,"username":"ann","password":"pw 1","namespace":"kube")"));
  ASSERT_TRUE(d.result) << d.result.error().Message();
  EXPECT_EQ(names(d), std::vector<std::string>{"kube/a/k"});

  api_.server->ClearRequests();
  d = run(settings(R"(,"username":"ann","namespace":"kube")"));
  ASSERT_FALSE(d.result);
  EXPECT_EQ(d.result.error().Message(), "can't list secrets: Unauthorized");
  ASSERT_EQ(api_.server->Requests().size(), 1u);
  EXPECT_FALSE(api_.server->Requests()[0].HasHeader("Authorization"));
  EXPECT_TRUE(d.secrets.empty());
}

TEST_F(K8sImport, AnUntrustedServerOrBadSettingsFailBeforeAnythingIsSent) {
  ASSERT_TRUE(api_.server);
  auto d = run(R"({"server":")" + api_.server->BaseUrl() + R"(","token":"reader-token"})");
  ASSERT_FALSE(d.result);
  EXPECT_TRUE(d.result.error().Message().starts_with("can't list secrets: ")) << d.result.error().Message();
  d = run(R"({"token":"reader-token"})");
  ASSERT_FALSE(d.result);
  EXPECT_EQ(d.result.error().Message(), "can't create kubernetes client: host must be a URL or a host:port pair");
  // Neither got as far as a request.
  EXPECT_EQ(api_.server->RequestCount(), 0u);
}

TEST_F(K8sImport, MalformedObjectsGiveAnErrorNotACrash) {
  ASSERT_TRUE(api_.server);
  struct Case {
    nlohmann::json object;
    const char* error;
  } cases[] = {
      {{{"metadata", {{"namespace", "n"}, {"name", "x"}}}, {"data", {{"k", "%%%"}}}},
       "can't list secrets: failed to read the secret list: n/x: data k: "},
      {{{"metadata", {{"namespace", "n"}, {"name", "x"}, {"creationTimestamp", "yesterday"}}}},
       "can't list secrets: failed to read the secret list: n/x: "},
      {{{"metadata", {{"namespace", "n"}, {"name", "x"}}}, {"data", {{"k", 5}}}},
       "can't list secrets: failed to read the secret list: n/x: data k is not text"},
      {"not an object", "can't list secrets: failed to read the secret list: an item is not an object"},
  };
  for (const auto& c : cases) {
    api_.secrets = {c.object};
    auto d = run(settings(R"(,"token":"reader-token")"));
    ASSERT_FALSE(d.result) << c.object.dump();
    EXPECT_TRUE(d.result.error().Message().starts_with(c.error)) << d.result.error().Message();
    EXPECT_TRUE(d.secrets.empty());
  }
}

TEST_F(K8sImport, APresetClientIsUsedWithoutTheSettings) {
  ASSERT_TRUE(api_.server);
  auto client = platform::k8s::Client::New(
      {.Host = api_.server->BaseUrl(), .CAData = api_.pki.caCertPem, .BearerToken = "reader-token"});
  ASSERT_TRUE(client);
  k8sFetcher f;
  f.k8sClient = *client;
  f.Server = "https://127.0.0.1:1";  // not read
  f.Namespace = "kube";
  auto d = RunAndDrain(f, NewFetcherInput(http_ex::CancelContext::Background(), &log_, nullptr, 1));
  ASSERT_TRUE(d.result) << d.result.error().Message();
  EXPECT_EQ(names(d), std::vector<std::string>{"kube/a/k"});
}

TEST_F(K8sImport, ACancelledRunSendsNothing) {
  ASSERT_TRUE(api_.server);
  std::stop_source stop;
  stop.request_stop();
  auto d = run(settings(R"(,"token":"reader-token")"), http_ex::CancelContext::Background().WithStop(stop.get_token()));
  ASSERT_FALSE(d.result);
  EXPECT_TRUE(d.secrets.empty());
}

class K8sClientCertImport : public K8sImport {
 protected:
  K8sClientCertImport() : K8sImport(true) {}
};

TEST_F(K8sClientCertImport, AClientCertificateAuthenticates) {
  ASSERT_TRUE(api_.server);
  api_.secretReaders = {"<client-cert>"};
  auto d = run(settings(R"(,"namespace":"kube","client_cert":")" + b64(api_.pki.clientCertPem) +
                        R"(","client_key":")" + b64(api_.pki.clientKeyPem) + "\""));
  ASSERT_TRUE(d.result) << d.result.error().Message();
  EXPECT_EQ(names(d), std::vector<std::string>{"kube/a/k"});
  // A certificate without its key is not presented, and the server refuses.
  d = run(settings(R"(,"namespace":"kube","client_cert":")" + b64(api_.pki.clientCertPem) + "\""));
  ASSERT_FALSE(d.result);
}

TEST(K8sRegistry, RegisterImportersAddsIt) {
  RegisterImporters();
  auto f = NewFetcher("k8s");
  ASSERT_TRUE(f);
  EXPECT_NE(dynamic_cast<k8sFetcher*>(f->get()), nullptr);
  EXPECT_EQ((*f)->GetFetcherType(), "Kubernetes");
}

}  // namespace
}  // namespace morvelin::importer::k8s
