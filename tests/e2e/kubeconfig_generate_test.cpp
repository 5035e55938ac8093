// kubeconfig-generate through the real binary against the fake platform:
// one cluster per distinct cluster name in the order the names were given,
// the current context of the first name's cluster (even when its value
// arrives last), the file written for its owner only, and the failures.
#include <filesystem>
#include <fstream>

#include "road.h"

namespace morvelin::e2e {
namespace {

class KubeconfigGenerateRoad : public MainRoad {
 protected:
  void SetUp() override {
    const std::string seed = seedDir_.path() + "/seed.json";
    std::ofstream(seed) << "[" << K8s("/k8s/a", "ca", 700) << "," << K8s("/k8s/b", "cb", 0) << ","
                        << K8s("/k8s/c", "ca", 0) << "]";
    Start({.kfmCount = 3, .seedFile = seed});
  }
  // A Kubernetes dynamic secret tagged "kt" whose value names its cluster.
  static std::string K8s(const std::string& name, const std::string& cluster, int delayMs = 0) {
    return R"({"kind":"item","name":")" + name + R"(","item_type":"DYNAMIC_SECRET","tags":["kt"],)" +
           R"("value_delay_ms":)" + std::to_string(delayMs) + R"(,"k8s":{"cluster_name":")" + cluster +
           R"(","cluster_endpoint":"https://)" + cluster + R"(.example:6443","cluster_ca_certificate":"Q0E="}})";
  }
  std::string Out() const { return seedDir_.path() + "/k.json"; }
  TempDir seedDir_;
};

TEST_F(KubeconfigGenerateRoad, ClustersFollowTheNamesAndTheFileIsTheOwners) {
  auto r = Run({"kubeconfig-generate", "--name", "/k8s/a", "-n", "/k8s/b", "-n", "/k8s/c", "--out", Out()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "output written to " + Out() +
                       "\n[WARNING] Kubeconfig Merge Conflict Detected:\n"
                       "- there were conflicts with cluster name: ca\n");
  EXPECT_EQ(Mode(Out()), 0600);
  auto any = json::ParseAny(ReadAll(Out()));
  ASSERT_TRUE(any && any->As<AnyMap>());
  const AnyMap& doc = *any->As<AnyMap>();
  std::vector<std::string> clusters;
  for (const auto& c : *doc.at("clusters").As<AnyList>()) clusters.push_back(*c.As<AnyMap>()->at("name").As<std::string>());
  EXPECT_EQ(clusters, (std::vector<std::string>{"ca", "cb"}));
  EXPECT_EQ(*doc.at("current-context").As<std::string>(), "ca");
  EXPECT_EQ(doc.at("users").As<AnyList>()->size(), 2u);
  const std::string text = ReadAll(Out());
  EXPECT_NE(text.find(R"("get-dynamic-secret-value")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("/k8s/b")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("--profile")"), std::string::npos) << text;
  EXPECT_EQ(text.find(fake::kK8sTokenPrefix), std::string::npos) << "a token was written into the file";
  EXPECT_TRUE(text.starts_with("{\n  \"apiVersion\": \"v1\",\n  \"kind\": \"Config\",")) << text;
}

TEST_F(KubeconfigGenerateRoad, AnEmptyOutPrintsTheResultAndWritesNothing) {
  auto r = Run({"kubeconfig-generate", "-n", "/k8s/b", "--out", ""});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto any = json::ParseAny(r.out);
  ASSERT_TRUE(any && any->As<AnyMap>()) << r.out;
  EXPECT_TRUE(any->As<AnyMap>()->contains("data")) << r.out;
  EXPECT_TRUE(r.out.starts_with("{\n  \"data\": {")) << r.out;
  EXPECT_FALSE(std::filesystem::exists(home_.path() + "/kubeconfig.json"));
}

TEST_F(KubeconfigGenerateRoad, NothingFetchedListsTheErrorsWritesNoFileAndFails) {
  auto r = Run({"kubeconfig-generate", "-n", "/k8s/none", "-n", "/k8s/gone", "--out", Out()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.out.starts_with("errors:\n- failed to get dynamic secret value for item /k8s/none: ")) << r.out;
  EXPECT_NE(r.out.find("\n- failed to get dynamic secret value for item /k8s/gone: "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("output written"), std::string::npos);
  EXPECT_NE(r.err.find("no kubeconfig was generated"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(Out()));

  // One value failing does not keep the others out of the file; the
  // error it lists fails the run.
  auto some = Run({"kubeconfig-generate", "-n", "/k8s/none", "-n", "/k8s/b", "--out", Out()});
  EXPECT_EQ(some.exitCode, 1);
  EXPECT_EQ(some.err, "the kubeconfig was generated with 1 error\n");
  EXPECT_TRUE(some.out.starts_with("output written to " + Out() + "\nerrors:\n- ")) << some.out;
  EXPECT_TRUE(std::filesystem::exists(Out()));
}

TEST_F(KubeconfigGenerateRoad, TheChoiceOfNamesOrOneTagIsChecked) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  for (const auto& c : std::vector<Case>{
           {{}, "you must specify either --name or --tag to generate a kubeconfig"},
           {{"-n", "/k8s/a", "-t", "kt"},
            "you must specify either --name or --tag to generate the kubeconfig file. Please provide at least one "
            "of these values"},
           {{"-t", "kt", "-t", "other"}, "please provide only one tag"},
       }) {
    std::vector<std::string> args{"kubeconfig-generate", "--out", Out()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(Out()));
}

TEST_F(KubeconfigGenerateRoad, ATagChoosesItsDynamicSecretsInListingOrder) {
  auto r = Run({"kubeconfig-generate", "-t", "kt", "--out", Out()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto any = json::ParseAny(ReadAll(Out()));
  ASSERT_TRUE(any && any->As<AnyMap>());
  EXPECT_EQ(any->As<AnyMap>()->at("clusters").As<AnyList>()->size(), 2u);
}

// The platform answers two items a page here: every page of the tag's
// listing is read, and the clusters follow the listing.
class KubeconfigByTagPages : public KubeconfigGenerateRoad {
 protected:
  void SetUp() override {
    const std::string seed = seedDir_.path() + "/seed.json";
    std::ofstream out(seed);
    out << "[";
    for (int i = 0; i < 5; ++i) {
      const std::string c = "c" + std::to_string(i);
      out << (i ? "," : "") << K8s("/k8s/" + c, c);
    }
    out << "]";
    out.close();
    Start({.kfmCount = 3, .seedFile = seed, .itemsPageSize = 2});
  }
};

TEST_F(KubeconfigByTagPages, EveryPageOfTheTagsListingIsRead) {
  auto r = Run({"kubeconfig-generate", "-t", "kt", "--out", Out()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto any = json::ParseAny(ReadAll(Out()));
  ASSERT_TRUE(any && any->As<AnyMap>());
  std::vector<std::string> clusters;
  for (const auto& c : *any->As<AnyMap>()->at("clusters").As<AnyList>()) {
    clusters.push_back(*c.As<AnyMap>()->at("name").As<std::string>());
  }
  EXPECT_EQ(clusters, (std::vector<std::string>{"c0", "c1", "c2", "c3", "c4"}));
  EXPECT_EQ(*any->As<AnyMap>()->at("current-context").As<std::string>(), "c0");
}

}  // namespace
}  // namespace morvelin::e2e
