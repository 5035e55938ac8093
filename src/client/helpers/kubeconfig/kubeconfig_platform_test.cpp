// The merge over the platform client against the fake platform: Kubernetes
// dynamic secrets found by tag, their values produced by the platform (a
// fresh token each time), pulled and decrypted with the consumer's key.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/helpers/kubeconfig/kubeconfig.h"
#include "core/json.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::kubeconfig {
namespace {

// Each item covers one case: two items on cluster "prod" with different users, a name with no
// leading slash, a producer that fails, an untagged value that is no access document, and a tagged
// item that is not a dynamic secret.
constexpr const char* kSeed = R"([
  {"kind": "item", "name": "/k8s/a", "item_type": "DYNAMIC_SECRET", "tags": ["k8s"],
   "k8s": {"cluster_name": "prod", "cluster_endpoint": "https://10.0.0.1:6443",
           "cluster_ca_certificate": "Q0EtREFUQQ==", "cluster_username": "sa-a"}},
  {"kind": "item", "name": "/k8s/b", "item_type": "DYNAMIC_SECRET", "tags": ["k8s"],
   "k8s": {"cluster_name": "prod", "cluster_endpoint": "https://10.0.0.1:6443",
           "cluster_ca_certificate": "Q0EtREFUQQ==", "cluster_username": "sa-b"}},
  {"kind": "item", "name": "k8s/dev", "item_type": "DYNAMIC_SECRET", "tags": ["k8s"],
   "k8s": {"cluster_name": "dev", "cluster_endpoint": "https://10.0.0.2:6443",
           "cluster_ca_certificate": "REVW", "cluster_username": "sa-dev"}},
  {"kind": "item", "name": "/k8s/down", "item_type": "DYNAMIC_SECRET", "tags": ["k8s"],
   "value_error": "producer down"},
  {"kind": "item", "name": "/k8s/plain", "item_type": "DYNAMIC_SECRET", "value": "plain text"},
  {"kind": "item", "name": "/static", "item_type": "STATIC_SECRET", "tags": ["k8s"]}
])";

class KubeconfigOnPlatform : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so the tests may dereference
  // p_.client unchecked.
  void SetUp() override { ASSERT_TRUE(p_.client); }
  // gtest builds a new fixture for each test, so the request log holds one test's requests only.
  sdk::internal::platformtest::PlatformClient p_{kSeed};
};

TEST_F(KubeconfigOnPlatform, ValuesAreAccessDocumentsWithAFreshTokenEachTime) {
  auto first = p_.client->GetDynamicSecretValue({.Name = "/k8s/a"});
  ASSERT_TRUE(first) << first.error().Message();
  KubectlAccessResponse doc;
  ASSERT_TRUE(json::Unmarshal(first->Value, doc)) << first->Value;
  EXPECT_EQ(doc.Kind, "ExecCredential");
  EXPECT_EQ(doc.APIVersion, "client.authentication.k8s.io/v1");
  EXPECT_EQ(doc.ClusterName, "prod");
  EXPECT_EQ(doc.ClusterUsername, "sa-a");
  EXPECT_TRUE(doc.Status.Token.starts_with("tok-"));
  auto second = p_.client->GetDynamicSecretValue({.Name = "/k8s/a"});
  ASSERT_TRUE(second) << second.error().Message();
  KubectlAccessResponse again;
  ASSERT_TRUE(json::Unmarshal(second->Value, again));
  // The same item read twice must give two tokens; a cached value would fail here.
  EXPECT_NE(again.Status.Token, doc.Status.Token);
  // The value travels encrypted.
  for (const auto& r : p_.platform->Account().Server().Requests())
    EXPECT_EQ(r.target.find(fake::kK8sTokenPrefix), std::string::npos);

  // A producer's failure comes back inside a successful result, in its Error field, so a caller
  // that checks the Result alone would miss it.
  auto failed = p_.client->GetDynamicSecretValue({.Name = "/k8s/down"});
  ASSERT_TRUE(failed) << failed.error().Message();
  EXPECT_EQ(failed->Error, "producer down");
}

TEST_F(KubeconfigOnPlatform, MergeByTagAndByName) {
  ClientGetter getter(*p_.client);
  auto byTag = GetDsValuesAndNamesByTag(getter, "k8s");
  // The exact match also shows that /static, though tagged, was never read: a read would have
  // added either a name or another error.
  EXPECT_EQ(byTag.Errors,
            std::vector<std::string>{"failed to get dynamic secret value for item /k8s/down: producer down"});
  // Only a copy is sorted, because the merge below pairs Names[i] with Secrets[i]; sorting
  // byTag.Names itself would attach secrets to the wrong items.
  std::vector<std::string> names = byTag.Names;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"/k8s/a", "/k8s/b", "k8s/dev"}));

  auto merged = CreateMergedKubeConfig(byTag.Secrets, byTag.Names, "work", "");
  ASSERT_TRUE(merged) << merged.error().Message();
  ASSERT_TRUE(merged->Document);
  const auto& doc = *merged->Document;
  // "/k8s/a" and "/k8s/b" name one cluster: one entry, one repeated name.
  EXPECT_EQ(merged->ConflictedClustersNames, std::vector<std::string>{"prod"});
  ASSERT_EQ(doc.Clusters.size(), 2u);
  ASSERT_EQ(doc.Users.size(), 2u);
  ASSERT_EQ(doc.Contexts.size(), 2u);
  for (const auto& u : doc.Users) {
    // Args start with the subcommand, then --name, then the item name, so index 2 is the name and
    // needs at least three arguments.
    ASSERT_GE(u.User.Exec.Args.size(), 3u);
    EXPECT_EQ(u.User.Exec.Args[2].front(), '/') << u.User.Exec.Args[2];
    // The merge adds the missing slash: "k8s/dev" was listed as seeded but is written as
    // "/k8s/dev". For "prod" the name depends on which of its two items came first, so only the
    // slash is checked.
    if (u.Name == "dev") { EXPECT_EQ(u.User.Exec.Args[2], "/k8s/dev"); }
    // The tokens the platform produced are never written into the document.
    EXPECT_EQ(json::Marshal(u).value().find(fake::kK8sTokenPrefix), std::string::npos);
  }

  // By name: a failed read is reported and the rest is merged.
  auto byName = GetDsValuesAndNames(getter, {"/k8s/a", "/k8s/missing", "/k8s/plain"});
  EXPECT_EQ(byName.Names, std::vector<std::string>{"/k8s/a"});
  // One error is the missing item, the other is /k8s/plain, which is read but does not parse as an
  // access document.
  ASSERT_EQ(byName.Errors.size(), 2u);
  // The search accepts either position, so the test does not depend on the order in which reads
  // finish.
  const bool missingReported =
      std::any_of(byName.Errors.begin(), byName.Errors.end(), [](const std::string& e) {
        return e.starts_with("failed to get dynamic secret value for item /k8s/missing: ");
      });
  EXPECT_TRUE(missingReported) << byName.Errors[0] << " / " << byName.Errors[1];
}

}  // namespace
}  // namespace morvelin::kubeconfig
