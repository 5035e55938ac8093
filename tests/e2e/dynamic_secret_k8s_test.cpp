// The Kubernetes dynamic-secret kinds (native Kubernetes, EKS, GKE) through
// the real binary against the fake platform and a fake gateway: service
// account modes, the temporary-object YAML, the cluster checks, the remote
// access profile and the GKE key.
#include "core/urlx.h"
#include "dynamic_secret_road.h"

namespace morvelin::e2e {
namespace {

constexpr const char* kRoleYaml =
    "kind: Role\nmetadata:\n  name: tmp\nrules:\n- apiGroups: [\"\"]\n  resources: [pods]\n  verbs: [get]\n"
    "---\nkind: RoleBinding\nmetadata:\n  name: tmp-b\nroleRef:\n  kind: Role\n  name: tmp\n";

class K8sKinds : public DynamicSecretRoad {
 protected:
  std::vector<std::string> Kind(const std::string& kind, const std::vector<std::string>& flags) {
    return Cmd({"dynamic-secret", "create", kind, "--name", "/k8s/ds"}, flags);
  }
  AnyMap Last() { return Body(gw_->Requests("POST", "/config/ds_producer").back()); }
  std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = home_.path() + "/" + name;
    std::ofstream(path) << content;
    return path;
  }
  void ExpectRefused(const std::string& kind, const std::vector<std::pair<std::vector<std::string>, std::string>>& cases) {
    const size_t before = Sent();
    for (const auto& [flags, message] : cases) {
      auto r = Run(Kind(kind, flags));
      EXPECT_EQ(r.exitCode, 1) << kind << ": " << message;
      EXPECT_NE(r.err.find(message), std::string::npos) << kind << ": " << r.err;
    }
    EXPECT_EQ(Sent(), before) << kind;
  }
};

TEST_F(K8sKinds, ServiceAccountModesAndRoles) {
  const std::string yamlFile = WriteFile("rb.yaml", kRoleYaml);
  const std::string badFile = WriteFile("bad.yaml", "kind: Role\nmetadata:\n  name: alone\n");
  const std::vector<std::string> dyn{"--target-name", "t", "--k8s-service-account-type", "dynamic"};
  auto d = [&](std::vector<std::string> more) {
    more.insert(more.begin(), dyn.begin(), dyn.end());
    return more;
  };
  ExpectRefused("k8s", {
      {{"-e", "https://k", "-c", "Y2E=", "-t", "tok"}, "missing required parameter - service account"},
      {{"-e", "https://k", "-c", "Y2E="}, "Missing required parameter - cluster bearer token"},
      {{}, "Missing required parameter - cluster endpoint"},
      {{"--target-name", "t", "--custom-username-template", "x"},
       "custom username template is not supported for fixed service account type"},
      {{"--target-name", "t", "--k8s-service-account-type", "Dynamic"}, "specified wrong value for ServiceAccountType"},
      {d({"--k8s-predefined-role-name", "r", "--k8s-predefined-role-type", "clusterrole"}),
       "specified wrong value for PredefinedRoleType"},
      {d({}), "either predefined role name or role binding YAML should be specified"},
      {d({"--k8s-rolebinding-yaml-def", yamlFile, "--no-creds-cleanup"}),
       "either predefined role name or role binding YAML should be specified"},
      {d({"--k8s-rolebinding-yaml-def", badFile}), "definition of temporary Role/RoleBinding is invalid"},
      {d({"--k8s-rolebinding-yaml-def", home_.path() + "/nosuch"}),
       "error reading RoleBinding YAML definition value file"},
      {d({"--k8s-rolebinding-yaml-data", "not base64!"}), "failed to decode role binding yaml data: "},
      {d({"--k8s-allowed-namespaces", ""}), "missing required parameter - Allowed Namespaces"},
      {{"--target-name", "t", "--user-ttl", "60"}, "invalid user ttl [60]. error: "},
      {{"--target-name", "t", "--secure-access-enable", "true"}, "Missing required parameter - Trellant cluster endpoint"},
  });

  // The gateway's own account, or a target, needs no service account.
  ASSERT_EQ(Run(Kind("k8s", {"-i"})).exitCode, 0);
  ASSERT_EQ(Run(Kind("k8s", {"--target-name", "t", "-e", "https://copied"})).exitCode, 0);
  auto body = Last();
  EXPECT_EQ(Text(body, "k8s_cluster_endpoint"), "\"https://copied\"");
  EXPECT_EQ(Text(body, "k8s_namespace"), "\"default\"");
  EXPECT_EQ(Text(body, "k8s_dynamic_mode"), "false");
  EXPECT_EQ(Text(body, "k8s_allowed_namespaces"), "\"\"");

  // A role name beats both YAML flags (neither is read nor checked).
  auto role = Run(Kind("k8s", d({"--k8s-predefined-role-name", "viewer", "--k8s-predefined-role-type", "ClusterRole",
                                 "--k8s-rolebinding-yaml-def", badFile, "--k8s-rolebinding-yaml-data", "!!"})));
  ASSERT_EQ(role.exitCode, 0) << role.err;
  body = Last();
  EXPECT_EQ(Text(body, "k8s_role_type"), "\"k8s_cluster_role\"");
  EXPECT_EQ(Text(body, "k8s_role_name"), "\"viewer\"");
  EXPECT_EQ(Text(body, "k8s_multiple_doc_yaml_temp_definition"), "<absent>");
  EXPECT_EQ(Text(body, "k8s_dynamic_mode"), "true");
  EXPECT_EQ(Text(body, "k8s_allowed_namespaces"), "\"*\"");

  // The data beats the file; the YAML travels as base64 of its bytes.
  const std::string data = urlx::Base64StdEncode(kRoleYaml);
  auto yaml = Run(Kind("k8s", d({"--k8s-rolebinding-yaml-data", data, "--k8s-rolebinding-yaml-def", badFile})));
  ASSERT_EQ(yaml.exitCode, 0) << yaml.err;
  const std::string sent = Text(Last(), "k8s_multiple_doc_yaml_temp_definition");
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(urlx::Base64StdDecode(sent.substr(1, sent.size() - 2)).value_or("?"), kRoleYaml);

  auto file = Run(Kind("k8s", d({"--k8s-rolebinding-yaml-def", yamlFile})));
  ASSERT_EQ(file.exitCode, 0) << file.err;
  EXPECT_EQ(Text(Last(), "k8s_multiple_doc_yaml_temp_definition"), "\"" + data + "\"");
}

TEST_F(K8sKinds, RemoteAccessProfile) {
  struct Case {
    std::string kind;
    std::vector<std::string> flags;
    std::string block;
  };
  const std::vector<Case> cases{
      {"k8s", {"--target-name", "t"}, "<absent>"},
      {"k8s", {"--target-name", "t", "--secure-access-enable", "false"}, "{}"},
      {"k8s",
       {"--target-name", "t", "--secure-access-enable", "true", "--secure-access-cluster-endpoint", "https://ep",
        "--secure-access-allow-port-forwading", "--secure-access-dashboard-url", "https://dash"},
       R"({"allow_port_forwarding":true,"dashboard_url":"https://dash","enable":true,"endpoint":"https://ep"})"},
      {"eks",
       {"--target-name", "t", "--secure-access-enable", "true", "--secure-access-cluster-endpoint", "https://ep",
        "--secure-access-bastion-issuer", "/iss", "--secure-access-web"},
       R"({"bastion_issuer":"/iss","enable":true,"endpoint":"https://ep","is_cli":true,"is_web":true})"},
      {"gke",
       {"--target-name", "t", "--secure-access-enable", "true", "--secure-access-cluster-endpoint", "https://ep",
        "--secure-access-certificate-issuer", "/iss", "--secure-access-delay", "5"},
       R"({"bastion_issuer":"/iss","connection_delay_seconds":5,"enable":true,"endpoint":"https://ep","is_cli":true})"},
  };
  for (const auto& c : cases) {
    auto r = Run(Kind(c.kind, c.flags));
    ASSERT_EQ(r.exitCode, 0) << c.kind << ": " << r.err;
    EXPECT_EQ(Text(Last(), "trellant_details"), c.block) << c.kind;
  }
}

TEST_F(K8sKinds, Eks) {
  auto t = Run(Kind("eks", {"--target-name", "t"}));
  ASSERT_EQ(t.exitCode, 0) << t.err;
  EXPECT_EQ(t.out.find("[Warning]"), std::string::npos);
  auto body = Last();
  EXPECT_EQ(Text(body, "dynamic_secret_type"), "\"eks\"");
  EXPECT_EQ(Text(body, "user_ttl"), "\"15m\"");
  EXPECT_EQ(Text(body, "eks_region"), "\"us-east-2\"");

  const std::vector<std::string> cluster{"-c", "c1", "-e", "https://eks", "-r", "Y2E="};
  auto withCluster = [&](std::vector<std::string> more) {
    more.insert(more.begin(), cluster.begin(), cluster.end());
    return more;
  };
  ExpectRefused("eks", {
      {{"--target-name", "t", "--secure-access-enable", "true", "--secure-access-cluster-endpoint", "https://ep"},
       "Missing required parameter for Trellant - Trellant certificate_issuer"},
      {{"--target-name", "t", "--secure-access-enable", "true"},
       "Missing required parameter for Trellant - Trellant cluster endpoint"},
      {{}, "Missing required parameter - cluster name"},
      {{"-c", "c1"}, "Missing required parameter - cluster endpoint"},
      {{"-c", "c1", "-e", "https://eks"}, "Missing required parameter - cluster ca certificate"},
      {withCluster({"--no-creds-cleanup", "--eks-secret-access-key", "eks-flag-secret"}),
       "must provide either target name or access id and access key"},
      {withCluster({"--no-creds-cleanup", "--eks-access-key-id", "AKIA"}),
       "must provide either target name or access id and access key"},
      {{"--target-name", "t", "--user-ttl", "15"}, "invalid user ttl [15]. error: "},
  });
  auto flag = Run(Kind("eks", withCluster({"--eks-access-key-id", "AKIA", "--eks-secret-access-key", "eks-flag-secret"})));
  ASSERT_EQ(flag.exitCode, 0) << flag.err;
  EXPECT_TRUE(flag.out.starts_with("[Warning] Using credentials on the command line interface can be insecure\n"))
      << flag.out;
  EXPECT_EQ(flag.err.find("eks-flag-secret"), std::string::npos);
  EXPECT_EQ(Text(Last(), "eks_secret_access_key"), "\"eks-flag-secret\"");

  auto asked = RunOnTerminal(Kind("eks", withCluster({})), Options(),
                             {{"Access Key ID:", "AKIAASKED\n"}, {"Access Secret Key:", "eks-asked-secret\n"}});
  ASSERT_EQ(asked.second, 0) << asked.first;
  EXPECT_EQ(asked.first.find("eks-asked-secret"), std::string::npos) << asked.first;
  EXPECT_EQ(Text(Last(), "eks_access_key_id"), "\"AKIAASKED\"");
}

TEST_F(K8sKinds, GkeKeys) {
  const std::string json = R"({"type":"service_account","private_key_id":"abc"})";
  const std::string keyFile = WriteFile("gke.json", json);
  const std::vector<std::string> cluster{"-a", "sa@p.iam", "-e", "https://gke", "-c", "Y2E="};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), cluster.begin(), cluster.end());
    return more;
  };
  auto t = Run(Kind("gke", {"--target-name", "t", "--gke-account-key-file-path", home_.path() + "/nosuch"}));
  ASSERT_EQ(t.exitCode, 0) << t.err;
  auto body = Last();
  EXPECT_EQ(Text(body, "user_ttl"), "\"60m\"");
  EXPECT_EQ(Text(body, "gke_service_account_key"), "<absent>");

  auto file = Run(Kind("gke", with({"--gke-account-key-file-path", keyFile})));
  ASSERT_EQ(file.exitCode, 0) << file.err;
  EXPECT_EQ(Text(Last(), "gke_service_account_key"), json::Marshal(json).value());

  // A given key wins over the file, which is not read.
  const std::string given = R"({"private_key_id":"given"})";
  auto both = Run(Kind("gke", with({"--gke-account-key", urlx::Base64StdEncode(given), "--gke-account-key-file-path",
                                    home_.path() + "/nosuch"})));
  ASSERT_EQ(both.exitCode, 0) << both.err;
  EXPECT_EQ(Text(Last(), "gke_service_account_key"), json::Marshal(given).value());

  ExpectRefused("gke", {
      {with({}), "missing service account key"},
      {with({"--gke-account-key-file-path", keyFile, "--no-creds-cleanup"}), "missing service account key"},
      {with({"--gke-account-key-file-path", home_.path() + "/nosuch"}), "error reading Gke service account key value file"},
      {{"--gke-account-key", "a2V5", "-e", "https://gke"}, "Missing required parameter - service account email"},
      {{"--target-name", "t", "--secure-access-enable", "true", "--secure-access-cluster-endpoint", "https://ep"},
       "Missing required parameter - Trellant certficiate_issuer"},
      {with({"--gke-account-key", "not base64!"}), "error decoding GKE service account RSA private key: "},
  });
}

}  // namespace
}  // namespace morvelin::e2e
