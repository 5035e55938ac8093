#include "client/helpers/kubeconfig/kubeconfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "core/json.h"
#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::kubeconfig {
namespace {

std::string accessJson(const std::string& cluster, const std::string& endpoint = "https://10.0.0.1:6443") {
  return R"({"apiversion":"client.authentication.k8s.io/v1","interactiveMode":"Never","kind":"ExecCredential",)"
         R"("status":{"token":"tok-)" +
         cluster + R"("},"clusterEndpoint":")" + endpoint + R"(","clusterCACertificate":"Q0EtREFUQQ==",)"
         R"("clusterName":")" + cluster + R"(","clusterUsername":"u","id":"1"})";
}

// Values by name; a name without one fails; pages of item names by token.
class FakeGetter : public KubeconfigGetter {
 public:
  std::map<std::string, Result<types::GetDynamicSecretValueOutput>> values;
  std::map<std::string, Result<types::ListItemsOutput>> pages;  // by pagination token
  std::chrono::milliseconds delay{0};
  std::vector<types::ListItemsInput> listed;
  int inFlight = 0, maxInFlight = 0;
  std::mutex mu;

  Result<types::GetDynamicSecretValueOutput> GetDynamicSecretValue(
      const types::GetDynamicSecretValueInput& in) override {
    {
      std::lock_guard lock(mu);
      maxInFlight = std::max(maxInFlight, ++inFlight);
    }
    std::this_thread::sleep_for(delay);
    std::lock_guard lock(mu);
    --inFlight;
    EXPECT_TRUE(in.TargetName.empty() && in.Host.empty() && in.Arguments.empty() && in.Timeout.ns == 0);
    auto it = values.find(in.Name);
    if (it == values.end()) return Fail("no value for {}", in.Name);
    return it->second;
  }
  Result<types::ListItemsOutput> ListItems(const types::ListItemsInput& in) override {
    std::lock_guard lock(mu);
    listed.push_back(in);
    return pages.at(in.PaginationToken);
  }
  void set(const std::string& name, const std::string& value) {
    values.emplace(name, types::GetDynamicSecretValueOutput{.Value = value});
  }
};

KubectlAccessResponse access(const std::string& cluster) {
  KubectlAccessResponse r;
  EXPECT_TRUE(json::Unmarshal(accessJson(cluster), r).has_value());
  return r;
}

TEST(Kubeconfig, ReadsValuesAndCollectsErrors) {
  FakeGetter g;
  g.set("/ok", accessJson("c1"));
  g.values.emplace("/producer-error", types::GetDynamicSecretValueOutput{.Error = "producer down"});
  g.set("/not-json", "plain text");
  auto got = GetDsValuesAndNames(g, {"/ok", "/missing", "/producer-error", "/not-json"});
  ASSERT_EQ(got.Secrets.size(), 1u);
  EXPECT_EQ(got.Names, std::vector<std::string>{"/ok"});
  // Keys are matched without regard to case.
  EXPECT_EQ(got.Secrets[0].APIVersion, "client.authentication.k8s.io/v1");
  EXPECT_EQ(got.Secrets[0].ClusterName, "c1");
  std::sort(got.Errors.begin(), got.Errors.end());
  ASSERT_EQ(got.Errors.size(), 3u);
  EXPECT_EQ(got.Errors[0], "failed to get dynamic secret value for item /missing: no value for /missing");
  EXPECT_EQ(got.Errors[1], "failed to get dynamic secret value for item /producer-error: producer down");
  // A value that is not an access document: the parser's error, without the name.
  EXPECT_EQ(got.Errors[2].find("/not-json"), std::string::npos) << got.Errors[2];
}

TEST(Kubeconfig, AtMostTenReadsAtATime) {
  FakeGetter g;
  g.delay = std::chrono::milliseconds(200);
  std::vector<std::string> names;
  for (int i = 0; i < 30; i++) {
    names.push_back("/ds" + std::to_string(i));
    g.set(names.back(), accessJson("c" + std::to_string(i)));
  }
  auto got = GetDsValuesAndNames(g, names);
  EXPECT_EQ(got.Secrets.size(), 30u);
  EXPECT_TRUE(got.Errors.empty());
  EXPECT_EQ(g.maxInFlight, kReaders);
}

TEST(Kubeconfig, ByTagKeepsEarlierPagesWhenALaterOneFails) {
  FakeGetter g;
  g.set("/a", accessJson("ca"));
  g.set("/b", accessJson("cb"));
  types::ListItemsOutput p1, p2;
  p1.Items = {types::Item{.ItemName = "/a"}};
  p1.NextPage = "t2";
  p2.Items = {types::Item{.ItemName = "/b"}};
  p2.NextPage = "t3";
  g.pages.emplace("", p1);
  g.pages.emplace("t2", p2);
  g.pages.emplace("t3", Result<types::ListItemsOutput>(Fail("listing refused")));
  auto got = GetDsValuesAndNamesByTag(g, "k8s");
  EXPECT_EQ(got.Names, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(got.Errors, std::vector<std::string>{"listing refused"});
  ASSERT_EQ(g.listed.size(), 3u);
  for (const auto& in : g.listed) {
    EXPECT_EQ(in.Tag, "k8s");
    EXPECT_TRUE(in.BasicData);
    EXPECT_EQ(in.ItemTypes, std::vector<types::ItemType>{types::ItemType("DYNAMIC_SECRET")});
  }
  EXPECT_EQ(g.listed[2].PaginationToken, "t3");

  FakeGetter first;
  first.pages.emplace("", Result<types::ListItemsOutput>(Fail("no access")));
  auto none = GetDsValuesAndNamesByTag(first, "k8s");
  EXPECT_TRUE(none.Secrets.empty());
  EXPECT_EQ(none.Errors, std::vector<std::string>{"no access"});
}

TEST(Kubeconfig, MergeOneEntryPerCluster) {
  auto merged = CreateMergedKubeConfig({access("c1"), access("c2"), access("c1"), access("c1")},
                                       {"ds1", "/ds2", "/ds3", "/ds4"}, "work", "");
  ASSERT_TRUE(merged.has_value()) << merged.error().Message();
  ASSERT_TRUE(merged->Document.has_value());
  const auto& doc = *merged->Document;
  EXPECT_EQ(merged->ConflictedClustersNames, (std::vector<std::string>{"c1", "c1"}));
  ASSERT_EQ(doc.Clusters.size(), 2u);
  ASSERT_EQ(doc.Users.size(), 2u);
  ASSERT_EQ(doc.Contexts.size(), 2u);
  EXPECT_EQ(doc.CurrentContext, "c1");
  EXPECT_EQ(doc.Clusters[0].Cluster.CertificateAuthorityData, "Q0EtREFUQQ==");
  EXPECT_EQ(doc.Users[0].User.Exec.Args,
            (std::vector<std::string>{"get-dynamic-secret-value", "--name", "/ds1", "--profile", "work",
                                      "--args=namespace=default"}));
  EXPECT_EQ(doc.Users[1].User.Exec.Args[2], "/ds2");
  EXPECT_EQ(doc.Users[0].User.Exec.Command, "morvelin");
  EXPECT_EQ(doc.Users[0].User.Exec.InteractiveMode, "Never");
}

TEST(Kubeconfig, MergeRefusesTokensAndMismatchedLists) {
  struct Case {
    std::string name, profile, uid;
  };
  for (const auto& tc : std::vector<Case>{{"access token", "t-abc", ""},
                                          {"uid token as profile", "u-abc", ""},
                                          {"uid token alone", "", "u-abc"},
                                          {"nothing", "", ""}}) {
    SCOPED_TRACE(tc.name);
    auto merged = CreateMergedKubeConfig({access("c1")}, {"/ds1"}, tc.profile, tc.uid);
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error().Message(),
              "a profile name is required to generate a kubeconfig: its exec entries run morvelin with "
              "--profile, and a token is never written into them");
  }
  // A profile name with a UID token beside it: the entries name the profile.
  auto withUid = CreateMergedKubeConfig({access("c1")}, {"/ds1"}, "work", "u-abc");
  ASSERT_TRUE(withUid.has_value());
  EXPECT_EQ(json::Marshal(*withUid->Document).value().find("u-abc"), std::string::npos);

  auto mismatch = CreateMergedKubeConfig({access("c1")}, {}, "work", "");
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(mismatch.error().Message(), "secrets and names length mismatch");
  auto empty = CreateMergedKubeConfig({}, {}, "work", "");
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->Document.has_value());
}

// kubectl reads the document back as written (two-space JSON).
TEST(Kubeconfig, KubectlReadsTheDocument) {
  if (pki_testing::RunCommand("command -v kubectl").second != 0) GTEST_SKIP() << "kubectl is not installed";
  auto merged = CreateMergedKubeConfig({access("c1"), access("c2")}, {"/ds1", "ds2"}, "work", "");
  ASSERT_TRUE(merged.has_value());
  auto text = json::MarshalIndent(*merged->Document, "", "  ");
  ASSERT_TRUE(text.has_value());
  const auto dir = std::filesystem::temp_directory_path() / ("kubeconfig-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = (dir / "config").string();
  std::ofstream(file) << *text;
  auto [out, status] = pki_testing::RunCommand("HOME=" + dir.string() + " kubectl config view --raw --kubeconfig " + file + " -o json");
  std::filesystem::remove_all(dir);
  ASSERT_EQ(status, 0) << out;
  auto back = json::ParseAny(out);
  ASSERT_TRUE(back.has_value()) << out;
  KubeConfigValue read;
  ASSERT_TRUE(json::Unmarshal(out, read).has_value());
  EXPECT_EQ(read.CurrentContext, "c1");
  ASSERT_EQ(read.Clusters.size(), 2u);
  EXPECT_EQ(read.Clusters[1].Cluster.Server, "https://10.0.0.1:6443");
  EXPECT_EQ(read.Clusters[0].Cluster.CertificateAuthorityData, "Q0EtREFUQQ==");
  ASSERT_EQ(read.Users.size(), 2u);
  EXPECT_EQ(read.Users[1].User.Exec.Args, merged->Document->Users[1].User.Exec.Args);
  EXPECT_EQ(read.Users[1].User.Exec.Command, "morvelin");
  EXPECT_EQ(read.Users[1].User.Exec.APIVersion, "client.authentication.k8s.io/v1");
  ASSERT_EQ(read.Contexts.size(), 2u);
  EXPECT_EQ(read.Contexts[1].Context.User, "c2");
}

}  // namespace
}  // namespace morvelin::kubeconfig
