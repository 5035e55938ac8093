#include "importers/cloud/keyvault.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "fake/cloud/entra.h"
#include "fake/cloud/key_vault.h"
#include "importers/testing/runner_testing.h"

namespace morvelin::importer::cloud {
namespace {

using testing::Drained;
using testing::RecordingLog;
using testing::RunAndDrain;

class KeyVaultImport : public ::testing::Test {
 protected:
  KeyVaultImport() : kv_(&entra_.pki) {
    if ((!entra_.server || !kv_.server) && std::getenv("CI")) ADD_FAILURE() << "a fake did not start";
    entra_.secrets["app-1"] = "client-s3cret";
    kv_.token = "token-of-app-1";
    kv_.entries = {
        {.name = "db", .value = "pw-db", .updated = 1714572000, .tags = {{"env", "prod"}, {"team", "a:b"}}},
        {.name = "gone", .value = "x"},
        {.name = "api", .value = "pw-api"},
        {.name = "odd", .value = "pw-odd", .id = "https://elsewhere.example/keys/odd"},
    };
    kv_.failing = {"gone"};
  }
  Drained run(const std::string& settings) {
    keyVaultFetcher f;
    auto ok = json::Unmarshal(settings, f);
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().Message());
    f.VaultURL = kv_.server->BaseUrl();
    return RunAndDrain(f, NewFetcherInput(http_ex::CancelContext::Background(), &log_, nullptr, 1));
  }
  static constexpr const char* kSettings =
      R"({"name":"myvault","tenant":"tenant-1","client":"app-1","secret":"client-s3cret"})";

  fake::FakeEntra entra_;
  fake::FakeKeyVault kv_;
  RecordingLog log_;
};

TEST_F(KeyVaultImport, ReadsEveryPageWithoutTouchingTheEnvironment) {
  ASSERT_TRUE(entra_.server && kv_.server);
  ::setenv("AZURE_CLIENT_ID", "before", 1);
  ::unsetenv("AZURE_CLIENT_SECRET");
  auto d = run(kSettings);
  ASSERT_TRUE(d.result) << d.result.error().Message();
  ASSERT_EQ(d.secrets.size(), 3u);
  EXPECT_EQ(d.secrets[0].Name, "myvault/db");
  EXPECT_EQ(d.secrets[0].Versions[0].Value, "pw-db");
  EXPECT_EQ(d.secrets[0].Versions[0].Version, "1");
  EXPECT_EQ(d.secrets[0].Metadata, "https://myvault.vault.azure.net/secrets/db");
  EXPECT_EQ(d.secrets[0].LastUpdated.FormatRFC3339(), "2024-05-01T14:00:00Z");
  EXPECT_EQ(d.secrets[0].Tags, (std::vector<std::string>{"env:prod", "team:a:b"}));
  EXPECT_EQ(d.secrets[1].Name, "myvault/api");
  // An identifier without the marker names the vault alone.
  EXPECT_EQ(d.secrets[2].Name, "myvault");
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{
                              "ERROR failed to get secret value of 'gone', full path "
                              "'https://myvault.vault.azure.net/secrets/gone': GET " +
                              kv_.server->BaseUrl() +
                              "/secrets/gone/: StatusCode=404 Code=\"SecretNotFound\" Message=\"A secret was not "
                              "found in this key vault.\"\n"});
  auto seen = entra_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].tenant, "tenant-1");
  EXPECT_EQ(seen[0].form["scope"], std::vector<std::string>{"https://vault.azure.net/.default"});
  EXPECT_STREQ(std::getenv("AZURE_CLIENT_ID"), "before");
  EXPECT_EQ(std::getenv("AZURE_CLIENT_SECRET"), nullptr);
  EXPECT_EQ(std::getenv("KVAULT"), nullptr);
  EXPECT_EQ(log_.Joined().find("client-s3cret"), std::string::npos);
  ::unsetenv("AZURE_CLIENT_ID");
}

// The service may answer pages with no values that still link to more,
// the first one included: the listing goes on to the page without a link.
TEST_F(KeyVaultImport, EmptyPagesWithANextLinkAreReadPast) {
  ASSERT_TRUE(entra_.server && kv_.server);
  kv_.emptyPagesAt = {0, 2};
  auto d = run(kSettings);
  ASSERT_TRUE(d.result) << d.result.error().Message();
  std::vector<std::string> names;
  for (const auto& s : d.secrets) names.push_back(s.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"myvault/db", "myvault/api", "myvault"}));
  // Empty all the way: no secrets.
  kv_.entries.clear();
  auto none = run(kSettings);
  ASSERT_FALSE(none.result);
  EXPECT_EQ(none.result.error().Message(), "no secrets found");
}

// A next link handed back a second time, or one to another address (which
// would be sent the vault's token), ends the listing with an error.
TEST_F(KeyVaultImport, ANextLinkSeenBeforeOrElsewhereFails) {
  ASSERT_TRUE(entra_.server && kv_.server);
  struct Case {
    std::string next, err;
  } cases[] = {
      {kv_.server->BaseUrl() + "/secrets?api-version=7.4&$skiptoken=2",
       "can't get secrets list: the server handed back a page token it already gave"},
      {"https://elsewhere.example/secrets?api-version=7.4&$skiptoken=2",
       "can't get secrets list: the next page is at another address"},
  };
  for (const auto& c : cases) {
    kv_.server->Route("GET", "/secrets",
                      fake::Reply::Json(200, nlohmann::json{{"value", nlohmann::json::array()}, {"nextLink", c.next}}.dump()));
    auto d = run(kSettings);
    ASSERT_FALSE(d.result) << c.next;
    EXPECT_EQ(d.result.error().Message(), c.err);
  }
}

TEST_F(KeyVaultImport, Failures) {
  ASSERT_TRUE(entra_.server && kv_.server);
  struct Case {
    std::string settings;
    std::string prefix;
  } cases[] = {
      {R"({"name":"myvault","tenant":"tenant-1","client":"app-1","secret":"wrong-Gh5Zs2Vt8M"})",
       "can't get secrets list: ClientSecretCredential authentication failed"},
      {R"({"name":"myvault","tenant":"tenant-1","client":"app-1"})", "can't setup azure client: "},
  };
  for (const auto& c : cases) {
    auto d = run(c.settings);
    ASSERT_FALSE(d.result) << c.settings;
    EXPECT_TRUE(d.result.error().Message().starts_with(c.prefix)) << d.result.error().Message();
    EXPECT_EQ(d.result.error().Message().find("wrong-Gh5Zs2Vt8M"), std::string::npos);
  }
  kv_.entries.clear();
  auto d = run(kSettings);
  ASSERT_FALSE(d.result);
  EXPECT_EQ(d.result.error().Message(), "no secrets found");
  EXPECT_EQ(std::getenv("AZURE_TENANT_ID"), nullptr);
}

TEST(KeyVaultRegistry, RegisterImportersAddsIt) {
  RegisterImporters();
  auto f = NewFetcher("keyvault");
  ASSERT_TRUE(f);
  EXPECT_NE(dynamic_cast<keyVaultFetcher*>(f->get()), nullptr);
  EXPECT_EQ((*f)->GetFetcherType(), "Azure Key Vault");
}

}  // namespace
}  // namespace morvelin::importer::cloud
