#include "importers/conjur/conjur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stop_token>

#include "core/json.h"
#include "core/scoped_env.h"
#include "fake/conjur/fake_conjur.h"
#include "importers/testing/runner_testing.h"
#include "remote/conjur/client.h"

namespace morvelin::importer::conjur {
namespace {

using testing::Drained;
using testing::RecordingLog;
using testing::RunAndDrain;

class ConjurImport : public ::testing::Test {
 protected:
  ConjurImport() {
    auto c = fake::FakeConjur::Start("good-api-key");
    if (!c && std::getenv("CI")) ADD_FAILURE() << c.error().Message();
    if (c) conjur_ = std::move(*c);
    if (conjur_) ca_.emplace("CONJUR_SSL_CERT_PATH", conjur_->pki.caCertPath.c_str());
  }
  Drained run(const std::string& key = "good-api-key") {
    Fetcher f;
    f.ConjurURL = conjur_->server->BaseUrl();
    f.ConjurAccount = "acct";
    f.ConjurUsername = "host/importer";
    f.ConjurApiKey = key;
    return RunAndDrain(f, NewFetcherInput(http_ex::CancelContext::Background(), &log_, nullptr, 1));
  }
  std::vector<std::string> offsets() {
    std::vector<std::string> out;
    for (const auto& r : conjur_->server->Requests()) {
      if (r.path.starts_with("/resources/")) out.push_back(r.query.at("offset")[0]);
    }
    return out;
  }
  size_t count(const std::string& prefix) {
    size_t n = 0;
    for (const auto& r : conjur_->server->Requests()) n += r.target.starts_with(prefix);
    return n;
  }

  std::unique_ptr<fake::FakeConjur> conjur_;
  std::optional<::morvelin::testing::ScopedEnv> ca_;
  RecordingLog log_;
};

TEST_F(ConjurImport, ListsInPagesOfAHundred) {
  ASSERT_TRUE(conjur_);
  struct Case {
    int variables;
    std::vector<std::string> offsets;
  } cases[] = {{250, {"0", "100", "200"}}, {100, {"0", "100"}}, {0, {"0"}}};
  for (const auto& c : cases) {
    conjur_->variables.clear();
    for (int i = 0; i < c.variables; ++i) {
      conjur_->variables.push_back({.id = "acct:variable:v" + std::to_string(i), .values = {"x" + std::to_string(i)}});
    }
    conjur_->server->ClearRequests();
    auto d = run();
    ASSERT_TRUE(d.result) << d.result.error().Message();
    EXPECT_EQ(offsets(), c.offsets) << c.variables;
    EXPECT_EQ(d.secrets.size(), static_cast<size_t>(c.variables));
    // One batch request per hundred variables.
    EXPECT_EQ(count("/secrets?"), static_cast<size_t>((c.variables + 99) / 100));
  }
}

TEST_F(ConjurImport, TheNewestFiveVersionsTheLatestFromTheBatch) {
  ASSERT_TRUE(conjur_);
  conjur_->variables = {
      {.id = "acct:variable:apps/db/password", .values = {"p1-Sx4Kv9Tn2W", "p2-Sx4Kv9Tn2W", "p3-Sx4Kv9Tn2W", "p4-Sx4Kv9Tn2W", "p5-Sx4Kv9Tn2W", "p6-Sx4Kv9Tn2W", "p7-Sx4Kv9Tn2W", "p8-Sx4Kv9Tn2W"}},
      {.id = "acct:variable:plain", .values = {"current"}, .listVersions = false},
  };
  auto d = run();
  ASSERT_TRUE(d.result) << d.result.error().Message();
  ASSERT_EQ(d.secrets.size(), 2u);
  std::sort(d.secrets.begin(), d.secrets.end(), [](auto& a, auto& b) { return a.Name < b.Name; });
  const auto& db = d.secrets[0];
  EXPECT_EQ(db.Name, "apps/db/password");
  EXPECT_EQ(db.Metadata, "acct:variable:apps/db/password");
  std::vector<std::string> values;
  for (const auto& v : db.Versions) {
    values.push_back(v.Value);
    EXPECT_EQ(v.Version, "");
  }
  EXPECT_EQ(values, (std::vector<std::string>{"p4-Sx4Kv9Tn2W", "p5-Sx4Kv9Tn2W", "p6-Sx4Kv9Tn2W", "p7-Sx4Kv9Tn2W", "p8-Sx4Kv9Tn2W"}));
  EXPECT_EQ(d.secrets[1].Name, "plain");
  ASSERT_EQ(d.secrets[1].Versions.size(), 1u);
  EXPECT_EQ(d.secrets[1].Versions[0].Value, "current");
  // Versions 4 to 7 one by one; 8 and the plain variable from the batch.
  EXPECT_EQ(count("/secrets/acct/variable/apps%2Fdb%2Fpassword?version="), 4u);
  EXPECT_EQ(count("/secrets/acct/variable/apps%2Fdb%2Fpassword?version=8"), 0u);
  EXPECT_EQ(count("/secrets/acct/variable/plain"), 0u);
  EXPECT_EQ(log_.Joined().find("p8-Sx4Kv9Tn2W"), std::string::npos);
  EXPECT_EQ(log_.Joined().find("good-api-key"), std::string::npos);
}

TEST_F(ConjurImport, AFailedBatchFallsBackToSingleReads) {
  ASSERT_TRUE(conjur_);
  conjur_->variables = {
      {.id = "acct:variable:a", .values = {"a1"}, .listVersions = false},
      {.id = "acct:variable:b", .values = {"b1", "b2"}},
      {.id = "acct:variable:gone", .values = {"g1"}, .listVersions = false},
  };
  conjur_->failBatch = true;
  conjur_->failing = {"acct:variable:gone"};
  auto d = run();
  ASSERT_TRUE(d.result) << d.result.error().Message();
  std::vector<std::string> names;
  for (const auto& s : d.secrets) names.push_back(s.Name + "=" + s.Versions.back().Value);
  EXPECT_EQ(names, (std::vector<std::string>{"a=a1", "b=b2"}));
  EXPECT_EQ(log_.Lines(),
            (std::vector<std::string>{
                "INFO [conjur] discovered 3 variables",
                "INFO [conjur] warning: batch retrieve failed; falling back to per-variable reads (batchSize=3): 500: "
                "batch refused",
                "ERROR [conjur] failed reading latest \"acct:variable:gone\": 404: variable not found"}));
}

TEST_F(ConjurImport, SettingsAndLoginFailures) {
  ASSERT_TRUE(conjur_);
  struct Case {
    const char* url;
    const char* account;
    const char* user;
    const char* key;
    const char* error;
  } cases[] = {
      {" ", " ", "u", "k", "missing required param - conjur_url"},
      {"https://x", "", "u", "k", "missing required param - conjur_account"},
      {"https://x", "a", " ", "k", "missing required param - conjur_username"},
      {"https://x", "a", "u", "  ", "missing required param - conjur_api_key"},
  };
  for (const auto& c : cases) {
    Fetcher f;
    f.ConjurURL = c.url;
    f.ConjurAccount = c.account;
    f.ConjurUsername = c.user;
    f.ConjurApiKey = c.key;
    auto r = f.Fetch(NewFetcherInput(http_ex::CancelContext::Background(), &log_, nullptr, 1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.error);
  }
  auto d = run("bad-key-Ym3Pv7Kr5H");
  ASSERT_FALSE(d.result);
  EXPECT_TRUE(d.result.error().Message().starts_with("failed to create conjur client: ")) << d.result.error().Message();
  EXPECT_EQ(d.result.error().Message().find("bad-key-Ym3Pv7Kr5H"), std::string::npos);
}

TEST(ConjurNames, Table) {
  struct Case {
    const char* id;
    const char* name;
  } cases[] = {{"acct:variable:apps/db/password", "apps/db/password"},
               {"acct:host:a:b", "b"},
               {"plain", "plain"},
               {"x:variable:a:variable:b", "b"}};
  for (const auto& c : cases) EXPECT_EQ(normalizeConjurVarID(c.id), c.name) << c.id;
}

TEST(ConjurVersions, LastFiveOfTheNumbersAtLeastOne) {
  auto parsed = json::ParseAny(
      R"({"id":"a","secrets":[{"version":1},{"version":2},"x",{"version":0},{"version":3.7},{"version":4},{"version":5},{"version":6}]})");
  ASSERT_TRUE(parsed);
  auto [recent, latest] = extractConjurRecentSecretVersions(*parsed->As<AnyMap>());
  EXPECT_EQ(recent, (std::vector<int64_t>{2, 3, 4, 5, 6}));
  EXPECT_EQ(latest, 6);
  auto none = json::ParseAny(R"({"id":"a","secrets":"no"})");
  auto [r2, l2] = extractConjurRecentSecretVersions(*none->As<AnyMap>());
  EXPECT_TRUE(r2.empty());
  EXPECT_EQ(l2, 0);
}

TEST(ConjurClient, BlankCertificatePathConfiguresNone) {
  ::morvelin::testing::ScopedEnv blank("CONJUR_SSL_CERT_PATH", "   ");
  auto built = ::morvelin::remote::conjur::GetClient("acct", "https://127.0.0.1:1", "u", "k");
  ASSERT_TRUE(built) << built.error().Message();
  EXPECT_EQ(built->client->GetConfig().SSLCertPath, "");
}

TEST(ConjurRegistry, RegisterImportersAddsIt) {
  RegisterImporters();
  auto f = NewFetcher("conjur");
  ASSERT_TRUE(f);
  EXPECT_NE(dynamic_cast<Fetcher*>(f->get()), nullptr);
  EXPECT_EQ((*f)->GetFetcherType(), "Conjur");
}

}  // namespace
}  // namespace morvelin::importer::conjur

namespace morvelin::importer::conjur {
namespace {

TEST_F(ConjurImport, ACancelledRunSendsNothing) {
  ASSERT_TRUE(conjur_);
  conjur_->variables = {{.id = "acct:variable:a", .values = {"a1"}}};
  std::stop_source stop;
  stop.request_stop();
  Fetcher f;
  f.ConjurURL = conjur_->server->BaseUrl();
  f.ConjurAccount = "acct";
  f.ConjurUsername = "host/importer";
  f.ConjurApiKey = "good-api-key";
  auto d = RunAndDrain(f, NewFetcherInput(http_ex::CancelContext::Background().WithStop(stop.get_token()), &log_,
                                          nullptr, 1));
  ASSERT_FALSE(d.result);
  EXPECT_TRUE(d.secrets.empty());
}

}  // namespace
}  // namespace morvelin::importer::conjur
