// The relay-context paths of the cloud and Kubernetes kinds, which a run of
// the program can only reach on a gateway: files are not read there, a
// policy "@" text stays the policy, the base64 YAML still works.
#include <gtest/gtest.h>

#include <sstream>

#include "client/commands/dynamic_secrets/cloud_producers.h"
#include "client/commands/dynamic_secrets/k8s_producers.h"
#include "core/urlx.h"
#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::commands {
namespace {

// Defined before fctx, which keeps its address; variables in one file are constructed in the order
// they appear.
std::ostringstream text;
cli::Context fctx("", {}, {}, {}, nullptr, &text);

TEST(KindsInRelayContext, PolicyTextsAndFiles) {
  pki_testing::TempDir dir;
  const std::string path = dir.Write("p.json", "  {\"Statement\":[]}\n");
  // The same argument gives two results: in relay context the text comes back untouched, otherwise
  // the file is read and the blanks and newline around its content are trimmed.
  EXPECT_EQ(*readPolicyArg("@" + path, true), "@" + path);
  EXPECT_EQ(*readPolicyArg("@" + path, false), "{\"Statement\":[]}");
  EXPECT_EQ(*readPolicyArg("{\"inline\":1}", false), "{\"inline\":1}");

  AliCloudProducerArgs ali;
  ali.ResourceDS.DSName = "/ds";
  ali.TargetName = "t";
  // No file is created for this path, so a verify that tried to open it would fail.
  ali.UserInlinePolicy = "@~/p.json";
  ali.ProducerEncryptionKey = "/k";
  // Needed before verify: the access mode and the site are still to be defaulted, and verify
  // accepts only known values for them.
  ali.fillDefaults();
  bool warn = false;
  ASSERT_TRUE(ali.verify(warn, fctx, true));
  EXPECT_EQ(ali.build(true, nullptr).AliCloudProducerDetails.AliCloudUserInlinePolicy, "@~/p.json");
}

TEST(KindsInRelayContext, KubernetesYamlDataWorksAFileDoesNot) {
  const std::string yaml = "kind: ClusterRole\nmetadata:\n  name: c\n---\nkind: ClusterRoleBinding\nmetadata:\n  name: b\n";
  pki_testing::TempDir dir;
  NativeK8SProducerArgs k;
  k.ResourceDS.DSName = "/ds";
  k.TargetName = "t";
  k.ServiceAccountType = "dynamic";
  k.RoleBindingYamlDef = dir.Write("rb.yaml", yaml);
  bool warn = false;
  // The file exists and holds valid YAML, yet verify answers as if no definition was given,
  // because the path does not count in relay context.
  EXPECT_EQ(k.verify(warn, fctx, true).error().Message(),
            "either predefined role name or role binding YAML should be specified");
  // The file path is still set on the same object; adding the base64 data is what makes verify
  // pass.
  k.RoleBindingYamlData = urlx::Base64StdEncode(yaml);
  ASSERT_TRUE(k.verify(warn, fctx, true));
  auto d = k.build(false, nullptr);
  // Comparing with the plain YAML shows that the definition carries the decoded bytes, both
  // documents included.
  EXPECT_EQ(std::string(d.NativeK8sProducerDetails.K8sMultiDocYamlTempDefinition.begin(),
                        d.NativeK8sProducerDetails.K8sMultiDocYamlTempDefinition.end()),
            yaml);
}

// Each kind words its refusal differently: GCP names the file as the problem, GKE reports a
// missing key, and EKS, given neither a target nor an access id and key, asks for one of the two.
TEST(KindsInRelayContext, KeyFilesAreRefused) {
  bool warn = false;
  GcpProducerArgs gcp;
  gcp.ResourceDS.DSName = "/ds";
  gcp.GcpServiceAccountKeyHidden.ServiceAccountKeyFilePath = "/k.json";
  gcp.fillDefaults();
  EXPECT_EQ(gcp.verify(warn, fctx, true).error().Message(), "Files are not availiable in curl context");
  GkeProducerArgs gke;
  gke.Gke.ServiceAccountKeyFilePath = "/k.json";
  EXPECT_EQ(gke.verify(warn, fctx, true).error().Message(), "missing service account key");
  EksProducerArgs eks;
  eks.ClusterName = "c";
  eks.ClusterEndpoint = "https://e";
  eks.ClusterCACert = "Y2E=";
  EXPECT_EQ(eks.verify(warn, fctx, true).error().Message(),
            "must provide either target name or access id and access key");
}

}  // namespace
}  // namespace morvelin::commands
