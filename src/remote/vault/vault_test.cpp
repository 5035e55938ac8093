#include "remote/vault/vault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "core/json.h"
#include "core/scoped_env.h"
#include "remote/testing/https_fake.h"

namespace morvelin::vault {
namespace {

using remote_testing::HttpsFake;
using remote_testing::TestCA;

// A Vault with a small namespace tree:
//   (root) -> team-a/ -> x/      team-a/x has no children (404 without errors)
//          -> team-b/            the token may not list team-b
// `noNamespaces` makes it a server without the namespace feature.
class FakeVault {
 public:
  FakeVault() : fake_(ca_) {
    pki_testing::TempDir* dir = &dir_;
    caFile_ = dir->Write("ca.pem", ca_.ca.Pem());
    fake_.server().Get("/v1/auth/token/lookup-self", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      const auto token = req.get_header_value("X-Vault-Token");
      if (token == "tok-a") return res.set_content(R"({"data":{"namespace_path":"team-a/"}})", "application/json");
      if (token == "tok-num") return res.set_content(R"({"data":{"namespace_path":5}})", "application/json");
      res.status = 403;
      res.set_content(R"({"errors":["permission denied"]})", "application/json");
    });
    fake_.server().Get("/v1/sys/namespaces", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      if (req.get_param_value("list") != "true") {
        res.status = 405;
        return;
      }
      const auto ns = req.get_header_value("X-Vault-Namespace");
      if (failures_ > 0) {
        --failures_;
        res.status = 500;
        return res.set_content(R"({"errors":["internal error"]})", "application/json");
      }
      if (noNamespaces) {
        res.status = 404;
        return res.set_content(R"({"errors":["1 error occurred:\n\t* unsupported path\n\n"]})", "application/json");
      }
      if (ns == brokenNamespace) {
        res.status = 400;
        return res.set_content(R"({"errors":["bad namespace"]})", "application/json");
      }
      if (ns.empty()) return res.set_content(R"({"data":{"keys":["team-a/","team-b/"]}})", "application/json");
      if (ns == "team-a") return res.set_content(R"({"data":{"keys":["x/"]}})", "application/json");
      if (ns == "team-b") {
        res.status = 403;
        return res.set_content(R"({"errors":["1 error occurred:\n\t* permission denied\n\n"]})", "application/json");
      }
      res.status = 404;
      res.set_content(R"({"errors":[]})", "application/json");
    });
    fake_.Start();
  }

  std::string Url() const { return fake_.Url(); }
  const std::string& CaFile() const { return caFile_; }
  // (path, namespace header, token header) of every request, in order.
  std::vector<std::array<std::string, 3>> Requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }
  void FailNext(int n) { failures_ = n; }

  std::atomic<bool> noNamespaces = false;
  std::string brokenNamespace = "-";

 private:
  void record(const httplib::Request& req) {
    std::lock_guard lock(mu_);
    requests_.push_back({req.path, req.get_header_value("X-Vault-Namespace"), req.get_header_value("X-Vault-Token")});
  }
  TestCA ca_;
  pki_testing::TempDir dir_;
  std::string caFile_;
  HttpsFake fake_;
  std::mutex mu_;
  std::vector<std::array<std::string, 3>> requests_;
  std::atomic<int> failures_ = 0;
};

class VaultTest : public ::testing::Test {
 protected:
  VaultTest() : env_("VAULT_CACERT", vault_.CaFile().c_str()) {}
  std::shared_ptr<Client> NewClient(const std::string& token = "tok", const std::string& ns = "") {
    auto client = GetClient(token, vault_.Url(), ns);
    EXPECT_TRUE(client.has_value()) << client.error().Message();
    return *client;
  }
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  FakeVault vault_;
  testing::ScopedEnv env_;
};

TEST(NormalizeVaultNamespaces, Table) {
  struct Case {
    std::string text;
    std::vector<std::string> list;
    bool wildcard;
    std::string error;
  };
  const std::string onlyStar = "invalid vault namespaces: '*' must be used as the only namespace value";
  const std::vector<Case> cases = {
      {"", {}, false, ""},
      {"  \t ", {}, false, ""},
      {" , ,, ", {}, false, ""},
      {" a , b ,a", {"a", "b"}, false, ""},
      {"/", {""}, false, ""},
      {"/, a, /", {"", "a"}, false, ""},
      {"*", {"*"}, true, ""},
      {"*,*", {"*"}, true, ""},
      {"*,a", {}, false, onlyStar},
      {"a,*", {}, false, onlyStar},
      {"team-a/x , team-a/x", {"team-a/x"}, false, ""},
  };
  for (const auto& c : cases) {
    auto got = NormalizeVaultNamespaces(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error().Message(), c.error) << c.text;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Message();
    EXPECT_EQ(got->list, c.list) << c.text;
    EXPECT_EQ(got->wildcard, c.wildcard) << c.text;
  }
}

TEST_F(VaultTest, WalkFindsEveryNamespaceAndToleratesDeniedChildren) {
  auto client = NewClient();
  auto all = ListNamespaces(*client, {});
  ASSERT_TRUE(all.has_value()) << all.error().Message();
  EXPECT_EQ(Sorted(*all), (std::vector<std::string>{"", "team-a", "team-a/x", "team-b"}));
  for (const auto& r : vault_.Requests()) EXPECT_EQ(r[2], "tok");
  // The client is left on the last namespace listed.
  EXPECT_EQ(client->Namespace(), "team-b");
}

TEST_F(VaultTest, RootSpelledTwiceIsWalkedOnce) {
  auto client = NewClient();
  auto all = ListNamespaces(*client, {"", "/", "team-a"});
  ASSERT_TRUE(all.has_value()) << all.error().Message();
  EXPECT_EQ(all->size(), 4u);
  int rootListings = 0;
  for (const auto& r : vault_.Requests()) rootListings += r[1].empty() ? 1 : 0;
  EXPECT_EQ(rootListings, 1);
}

TEST_F(VaultTest, DeniedStartingNamespaceFails) {
  auto client = NewClient();
  auto got = ListNamespaces(*client, {"team-b"});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(),
            "failed to list namespaces under 'team-b': can't list namespaces under 'team-b': LIST " + vault_.Url() +
                "/v1/sys/namespaces?list=true: 403 Forbidden: 1 error occurred:\n\t* permission denied\n\n");
}

TEST_F(VaultTest, DeepFailureIsWrappedOncePerLevel) {
  vault_.brokenNamespace = "team-a/x";
  auto client = NewClient();
  auto got = ListNamespaces(*client, {});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(),
            "failed to list namespaces under '': failed to list namespaces under 'team-a': "
            "failed to list namespaces under 'team-a/x': can't list namespaces under 'team-a/x': LIST " +
                vault_.Url() + "/v1/sys/namespaces?list=true: 400 Bad Request: bad namespace");
}

TEST_F(VaultTest, ServerWithoutNamespacesGivesTheRootAlone) {
  vault_.noNamespaces = true;
  auto client = NewClient();
  auto got = ListNamespaces(*client, {});
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, (std::vector<std::string>{""}));
}

TEST_F(VaultTest, NamespaceHeaderOnlyWhenGiven) {
  auto client = NewClient("tok", "team-a");
  auto listed = client->List("sys/namespaces");
  ASSERT_TRUE(listed.has_value()) << listed.error().Message();
  client->SetNamespace("");
  ASSERT_TRUE(client->List("sys/namespaces").has_value());
  auto reqs = vault_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0][1], "team-a");
  EXPECT_EQ(reqs[1][1], "");
}

TEST_F(VaultTest, ServerErrorsAreRetriedFiveTimes) {
  auto client = NewClient();
  vault_.FailNext(5);
  auto ok = client->List("sys/namespaces");
  EXPECT_TRUE(ok.has_value());
  EXPECT_EQ(vault_.Requests().size(), 6u);
  vault_.FailNext(6);
  auto failed = client->List("sys/namespaces");
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().Message().find("500 Internal Server Error: internal error"), std::string::npos);
  EXPECT_EQ(vault_.Requests().size(), 12u);
}

TEST_F(VaultTest, TokenNamespacePath) {
  EXPECT_EQ(GetTokenNamespacePath(*NewClient("tok-a")), "team-a");
  EXPECT_EQ(GetTokenNamespacePath(*NewClient("tok-num")), "");
  EXPECT_EQ(GetTokenNamespacePath(*NewClient("denied")), "");
}

TEST_F(VaultTest, UntrustedServerIsRefused) {
  testing::ScopedEnv noCa("VAULT_CACERT", nullptr);
  auto client = GetClient("tok", vault_.Url(), "");
  ASSERT_TRUE(client.has_value());
  auto got = ListNamespaces(**client, {});
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(vault_.Requests().empty());
}

TEST(GetCreationDate, Table) {
  const std::string metadata = R"({"versions":{
      "1":{"created_time":"2024-05-01T14:00:00.5+02:00"},
      "2":{"deletion_time":""},
      "3":"text"}})";
  auto parsed = json::ParseAny(metadata);
  ASSERT_TRUE(parsed.has_value());
  const AnyMap& md = *parsed->As<AnyMap>();
  auto t = GetCreationDate(md, 1);
  ASSERT_TRUE(t.has_value()) << t.error().Message();
  EXPECT_EQ(t->FormatRFC3339Nano(), "2024-05-01T14:00:00.5+02:00");
  EXPECT_EQ(GetCreationDate(md, 2).error().Message(), "created_time not found for version 2");
  EXPECT_EQ(GetCreationDate(md, 3).error().Message(), "can't parse info of version 3");
  EXPECT_EQ(GetCreationDate(md, 4).error().Message(), "version 4 not found");
  EXPECT_EQ(GetCreationDate(AnyMap{}, 1).error().Message(), "versions not found");
  AnyMap bad{{"versions", Any::Of(std::string("x"))}};
  EXPECT_EQ(GetCreationDate(bad, 1).error().Message(), "can't parse versions info");
  AnyMap badTime{{"versions", Any::Of(AnyMap{{"1", Any::Of(AnyMap{{"created_time", Any::Of(std::string("yesterday"))}})}})}};
  EXPECT_FALSE(GetCreationDate(badTime, 1).has_value());
}

}  // namespace
}  // namespace morvelin::vault
