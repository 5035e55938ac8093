// The cloud target kinds with stored credentials (Azure, EKS, GKE) on the
// group's commands and their hidden flat pairs, run through the program
// against the fake platform.
#include <fstream>

#include "core/urlx.h"
#include "road.h"
#include "target_road.h"

namespace morvelin::e2e {
namespace {

const std::string kCa = urlx::Base64StdEncode("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");

class CloudTargets : public TargetCommands {
 protected:
  static AnyMap Sub(const AnyMap& m, const std::string& key) {
    return m.contains(key) && m.at(key).As<AnyMap>() ? *m.at(key).As<AnyMap>() : AnyMap{};
  }
  AnyMap Member(const std::string& name, const std::string& member) { return Sub(StoredDetails(name), member); }
  void ExpectRefusedBeforeAnyWrite(const std::vector<std::vector<std::string>>& args,
                                   const std::vector<std::string>& errs) {
    platform_->Account().Server().ClearRequests();
    for (size_t i = 0; i < args.size(); ++i) {
      auto r = Run(args[i]);
      EXPECT_EQ(r.exitCode, 1) << i;
      EXPECT_EQ(r.out, "") << i;
      EXPECT_EQ(r.err, errs[i]) << i;
      EXPECT_EQ(r.err.find("S3cret-Hk7Rb3Yp9M"), std::string::npos) << i;
    }
    EXPECT_TRUE(Sent("POST", "/target").empty());
    EXPECT_TRUE(Sent("PUT", "/target").empty());
  }
};

TEST_F(CloudTargets, AzureReadsTheCloudAndTheConnectionTypeAndAsksForTheSecret) {
  const std::vector<std::string> creds{"--client-id", "c", "--tenant-id", "t"};
  auto with = [&](std::vector<std::string> head, std::vector<std::string> extra) {
    head.insert(head.end(), extra.begin(), extra.end());
    return head;
  };
  ExpectRefusedBeforeAnyWrite(
      {
          with({"target", "create", "azure", "--name", "a"},
               {"--client-id", "c", "--tenant-id", "t", "--client-secret", "S3cret-Hk7Rb3Yp9M", "--azure-cloud",
                "azurechinacloud"}),
          with({"target", "create", "azure", "--name", "a", "--connection-type", "parent-target"}, creds),
          with({"target", "create", "azure", "--name", "a", "--connection-type", "wallet2"}, creds),
          {"target", "create", "azure", "--name", "a", "--tenant-id", "t"},
          {"target", "create", "azure", "--name", "a", "--client-id", "c"},
          with({"create-azure-target", "--name", "a", "--no-creds-cleanup"}, creds),
      },
      {
          "invalid value for --azure-cloud: azurechinacloud. Supported values: AzureCloud, AzureUSGovernment, "
          "AzureChinaCloud\n",
          "parent target connection is not supported yet for azure target\n",
          "invalid connection type: invalid connection type: wallet2\n",
          "azure client id must not be empty\n",
          "azure tenant id must not be empty\n",
          "azure client secret must not be empty: \n",
      });

  auto r = Run(with({"target", "create", "azure", "--name", "a1", "--client-secret", "S3cret-Hk7Rb3Yp9M", "--azure-cloud",
                     " AzureChinaCloud ", "--subscription-id", "sub"},
                    creds));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kWarning) + "A new target named a1 was successfully created\n");
  auto azure = Member("a1", "azure_target_details");
  EXPECT_EQ(Text(azure, "azure_cloud"), "AzureChinaCloud");
  EXPECT_EQ(Text(azure, "azure_subscription_id"), "sub");
  EXPECT_EQ(Text(azure, "azure_client_secret"), "S3cret-Hk7Rb3Yp9M");

  // The cloud identity needs nothing else; the hidden switch wins over the
  // connection type given.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"target", "create", "azure", "--name", "a2", "--connection-type", "cloud-identity"},
           {"create-azure-target", "--name", "a3", "-i", "--connection-type", "credentials"}}) {
    auto ci = Run(args);
    ASSERT_EQ(ci.exitCode, 0) << ci.err;
    EXPECT_EQ(ci.out.find("[Warning]"), std::string::npos) << ci.out;
    EXPECT_EQ(Text(Member(args[args[0] == "target" ? 4 : 2], "azure_target_details"), "connection_type"),
              "cloud_identity");
  }

  auto [screen, code] = RunOnTerminal(with({"target", "create", "azure", "--name", "a4"}, creds), Options(),
                                      {{"Client secret:", "Typed-S3cret-Hk7Rb3Yp9M\n"}});
  ASSERT_EQ(code, 0) << screen;
  EXPECT_EQ(screen.find("Typed-S3cret-Hk7Rb3Yp9M"), std::string::npos) << "the secret was echoed: " << screen;
  EXPECT_EQ(screen.find("[Warning]"), std::string::npos) << screen;
  EXPECT_EQ(Text(Member("a4", "azure_target_details"), "azure_client_secret"), "Typed-S3cret-Hk7Rb3Yp9M");

  auto u = Run(with({"update-azure-target", "--name", "a1", "--new-name", " a5 ", "--client-secret", "S3cret-Hk7Rb3Yp9M"}, creds));
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, std::string(kWarning) + "Target a1 was successfully updated\n");
  EXPECT_EQ(Text(Member("a5", "azure_target_details"), "azure_cloud"), "AzureCloud");
  auto g = Run(with({"target", "update", "azure", "--name", "a5", "--client-secret", "S3cret-Hk7Rb3Yp9M"}, creds));
  ASSERT_EQ(g.exitCode, 0) << g.err;
  EXPECT_EQ(g.out, std::string(kWarning) + "Target a5 was successfully updated\n");
}

TEST_F(CloudTargets, EksSendsTheDefaultRegionAndAsksNothingWithTheCloudIdentity) {
  const std::vector<std::string> cluster{"-e", "c1", "-c", "https://eks:443", "-t", kCa};
  auto with = [&](std::vector<std::string> head, std::vector<std::string> extra) {
    head.insert(head.end(), cluster.begin(), cluster.end());
    head.insert(head.end(), extra.begin(), extra.end());
    return head;
  };
  ExpectRefusedBeforeAnyWrite(
      {
          with({"target", "create", "eks", "--name", "e"}, {"--no-creds-cleanup"}),
          with({"target", "create", "eks", "--name", "e"}, {"-i", "AKID", "--no-creds-cleanup"}),
          with({"target", "create", "eks", "--name", "e", "-i", "AKID", "-s", "S3cret-Hk7Rb3Yp9M", "--eks-region", ""},
               {"-c=10.0.0.1:443"}),
      },
      {
          "eks-access-key-id must not be empty\n",
          "eks-secret-access-key must not be empty\n",
          "Cluster Endpoint must be a valid URL\n",
      });

  auto r = Run(with({"target", "create", "eks", "--name", "e1"}, {"-i", "AKID", "-s", "S3cret-Hk7Rb3Yp9M"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kWarning) + "A new target named e1 was successfully created\n");
  auto eks = Member("e1", "eks_target_details");
  EXPECT_EQ(Text(eks, "eks_region"), "us-east-2");
  EXPECT_EQ(Text(eks, "eks_cluster_name"), "c1");

  auto ci = Run(with({"create-eks-target", "--name", "e2", "-g"}, {}));
  ASSERT_EQ(ci.exitCode, 0) << ci.err;
  EXPECT_EQ(ci.out, "A new target named e2 was successfully created\n");

  // update-eks-target has its own letters and requires the keys.
  platform_->Account().Server().ClearRequests();
  auto missing = Run({"update-eks-target", "--name", "e2", "-c", "c1", "-e", "https://eks:443", "-r", kCa, "-g"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(Sent("PUT", "/target").empty());
  auto u = Run({"update-eks-target", "--name", "e2", "-c", "c2", "-e", "https://eks:443", "-r", kCa, "-i", "AKID", "-s",
                "S3cret-Hk7Rb3Yp9M", "--eks-region", "eu-west-1"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, std::string(kWarning) + "Target e2 was successfully updated\n");
  auto after = Member("e2", "eks_target_details");
  EXPECT_EQ(Text(after, "eks_cluster_name"), "c2");
  EXPECT_EQ(Text(after, "eks_region"), "eu-west-1");

  auto g = Run(with({"target", "update", "eks", "--name", "e2"}, {"-g"}));
  ASSERT_EQ(g.exitCode, 0) << g.err;
  EXPECT_EQ(g.out, "Target e2 was successfully updated\n");
}

TEST_F(CloudTargets, GkeKeyFileWinsAndTheClusterNameIsDerived) {
  TempDir dir;
  const std::string keyFile = dir.path() + "/gke.json";
  std::ofstream(keyFile) << R"({"type":"service_account","private_key":"FILE-KEY-Pm3Vy7Hc4R"})";
  const std::vector<std::string> cluster{"-a", "deployer@p.iam.gserviceaccount.com", "-e", "https://gke:443", "-c",
                                         kCa};
  auto with = [&](std::vector<std::string> head, std::vector<std::string> extra) {
    head.insert(head.end(), cluster.begin(), cluster.end());
    head.insert(head.end(), extra.begin(), extra.end());
    return head;
  };
  ExpectRefusedBeforeAnyWrite(
      {
          with({"target", "create", "gke", "--name", "g"},
               {"--gke-account-key", "S3cret-Hk7Rb3Yp9M", "--gke-account-key-file-path", keyFile, "--no-creds-cleanup"}),
          with({"target", "create", "gke", "--name", "g"}, {}),
          with({"target", "create", "gke", "--name", "g"}, {"--gke-account-key-file-path", dir.path() + "/none"}),
          with({"target", "update", "gke", "--name", "g", "-i"}, {}),
      },
      {
          "Files are not availiable in curl context\n",
          "gke-account-key must not be empty\n",
          "failed to read from GKE service account RSA private key file " + dir.path() +
              "/none, error: open " + dir.path() + "/none: no such file or directory\n",
          "gke-account-key must not be empty\n",
      });

  auto r = Run(with({"target", "create", "gke", "--name", "g1"}, {"--gke-account-key", "S3cret-Hk7Rb3Yp9M",
                                                                   "--gke-account-key-file-path", keyFile}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "A new target named g1 was successfully created\n");
  auto gke = Member("g1", "gke_target_details");
  EXPECT_NE(Text(gke, "gke_service_account_key").find("FILE-KEY-Pm3Vy7Hc4R"), std::string::npos);
  EXPECT_EQ(Text(gke, "gke_cluster_name"), "gke-cluster-deployer");

  auto ci = Run({"create-gke-target", "--name", "g2", "-e", "https://gke:443", "-c", kCa, "-i"});
  ASSERT_EQ(ci.exitCode, 0) << ci.err;
  EXPECT_EQ(Text(Member("g2", "gke_target_details"), "gke_cluster_name"), "gke-cluster-");

  auto u = Run(with({"update-gke-target", "--name", "g1", "--new-name", "g3", "--gke-cluster-name", "mine"},
                    {"--gke-account-key", "K"}));
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, "Target g1 was successfully updated\n");
  EXPECT_EQ(Text(Member("g3", "gke_target_details"), "gke_cluster_name"), "mine");
}

TEST_F(CloudTargets, TheFlatPairsAreHiddenAndTheGroupKindsListed) {
  auto opts = Options();
  auto plain = RunMorvelin({"-h"}, opts);
  opts.env["SHOW_HIDDEN_CLI_COMMANDS"] = "1";
  auto shown = RunMorvelin({"-h"}, opts);
  for (const char* flat : {"create-azure-target", "update-azure-target", "create-eks-target", "update-eks-target",
                           "create-gke-target", "update-gke-target"}) {
    EXPECT_EQ(plain.out.find(flat), std::string::npos) << flat;
    EXPECT_NE(shown.out.find(flat), std::string::npos) << flat;
  }
  auto create = Run({"target", "create", "-h"});
  for (const char* kind : {"azure", "eks", "gke"}) EXPECT_NE(create.out.find(kind), std::string::npos) << kind;
  auto help = Run({"create-azure-target", "-h"});
  EXPECT_TRUE(help.out.starts_with("Creates a new azure target. [Deprecated: Use target command]\n")) << help.out;
  EXPECT_EQ(help.out.find("use-gw-cloud-identity"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("Key name. The key is used to encrypt"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace morvelin::e2e

namespace morvelin::e2e {
namespace {

TEST_F(CloudTargets, AliCloudKeepsTheStoredExternalId) {
  ExpectRefusedBeforeAnyWrite(
      {
          {"target", "create", "alicloud", "--name", "al", "--no-creds-cleanup"},
          {"target", "create", "alicloud", "--name", "al", "--access-key-id", "id", "--no-creds-cleanup"},
          {"target", "create", "alicloud", "--name", "al", "-i", "--role-arn", "arn:aws:iam::1:role/r"},
      },
      {
          "access key id is required for alicloud target\n",
          "access key is required for alicloud target\n",
          "invalid AliCloud role ARN \"arn:aws:iam::1:role/r\", expected acs:ram::<account-id>:role/<role-name>\n",
      });

  // -i asks nothing; the id is generated once and kept on every update.
  auto r = Run({"target", "create", "alicloud", "--name", "al1", "-i", "--generate-external-id", "--role-arn",
                "acs:ram::123:role/r"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "A new target named al1 was successfully created\n");
  auto opt = Sub(Member("al1", "alicloud_target_details"), "gw_cloud_identity_external_id_opt");
  const std::string id = Text(opt, "generated_external_id");
  EXPECT_EQ(id.size(), 36u) << id;
  for (const auto& extra : std::vector<std::vector<std::string>>{{"--generate-external-id"}, {}}) {
    std::vector<std::string> args{"target", "update", "alicloud", "--name", "al1", "-i"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto u = Run(args);
    ASSERT_EQ(u.exitCode, 0) << u.err;
    EXPECT_EQ(u.out, "Target al1 was successfully updated\n");
    auto after = Sub(Member("al1", "alicloud_target_details"), "gw_cloud_identity_external_id_opt");
    EXPECT_EQ(Text(after, "generated_external_id"), id);
  }

  ASSERT_EQ(Run({"target", "create", "gke", "--name", "notali", "-e", "https://g", "-c", kCa, "-i"}).exitCode, 0);
  auto other = Run({"target", "update", "alicloud", "--name", "notali", "-i"});
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_EQ(other.err, "target does not contain AliCloud data\n");

  auto keys = Run({"target", "create", "alicloud", "--name", "al2", "--access-key-id", "id", "--access-key", "S3cret-Hk7Rb3Yp9M",
                   "--region", " CN-Hangzhou "});
  ASSERT_EQ(keys.exitCode, 0) << keys.err;
  EXPECT_EQ(keys.out, std::string(kWarning) + "A new target named al2 was successfully created\n");
  EXPECT_EQ(Text(Member("al2", "alicloud_target_details"), "region"), "cn-hangzhou");
}

}  // namespace
}  // namespace morvelin::e2e
