#include "infra/subjectparams/subjectparams.h"

#include <gtest/gtest.h>

namespace morvelin::subjectparams {
namespace {

using V = std::vector<std::string>;

TEST(SubjectParams, ExtractSubClaimsByAccessType) {
  auto sc = ExtractSubClaimsFromSubjectParams(R"({"client_ip":"1.2.3.4","aws_rp":{"arn":"arn:x"}})", "aws_iam");
  ASSERT_TRUE(sc) << sc.error().Message();
  EXPECT_EQ(sc->size(), 8u);
  EXPECT_EQ(sc->at("client_ip"), V{"1.2.3.4"});
  EXPECT_EQ(sc->at("arn"), V{"arn:x"});
  EXPECT_EQ(sc->at("role_name"), V{""});

  sc = ExtractSubClaimsFromSubjectParams(
      R"({"client_ip":"","client_unique_id":"u","morvelin_groups":["g"],"k8s_rp":{"namespace":"ns","use_pod_id_in_unique_id":true},)"
      R"("gcp_rp":{"email":"e","project_number":42}})",
      "k8s");
  ASSERT_TRUE(sc);
  EXPECT_EQ(sc->at("namespace"), V{"ns"});
  EXPECT_EQ(sc->at("use_pod_id_in_unique_id"), V{"true"});
  EXPECT_EQ(sc->at("morvelin_groups"), V{"g"});
  EXPECT_EQ(sc->at("client_unique_id"), V{"u"});
  EXPECT_FALSE(sc->contains("email"));
  sc = ExtractSubClaimsFromSubjectParams(R"({"gcp_rp":{"email":"e","project_number":42}})", "gcp");
  EXPECT_EQ(sc->at("project_number"), V{"42"});

  sc = ExtractSubClaimsFromSubjectParams(
      R"({"client_unique_id":"u","saml_rp":{"attributes":[{"name":"groups","values":["a","b"]}]}})", "saml2");
  EXPECT_EQ(sc->at("groups"), (V{"a", "b"}));
  sc = ExtractSubClaimsFromSubjectParams(R"({"client_unique_id":"u","ldap_rp":{"custom_claims":[]}})", "ldap");
  EXPECT_EQ(sc->at("ClientUniqueId"), V{"u"});
  sc = ExtractSubClaimsFromSubjectParams(R"({"universal_identity_rp":{"id":"t1","comment":""}})", "universal_identity");
  EXPECT_EQ(sc->at("id"), V{"t1"});
  EXPECT_FALSE(sc->contains("comment"));
  sc = ExtractSubClaimsFromSubjectParams(R"({"aad_rp":{"id":"r","custom_claims":[{"name":"c","values":["v"]}]}})",
                                         "azure_ad");
  EXPECT_EQ(sc->at("c"), V{"v"});
  EXPECT_FALSE(sc->contains("custom_claims"));
  EXPECT_EQ(sc->at("grp"), V{""});

  EXPECT_EQ(ExtractSubClaimsFromSubjectParams("{}", "nope").error().Message(), "invalid access rules type");
  EXPECT_FALSE(ExtractSubClaimsFromSubjectParams("[", "aws_iam"));
}

TEST(SubjectParams, String) {
  SubjectParams p;
  p.ClientIp = "1.2.3.4";
  p.MorvelinGroups = {"a", "b"};
  p.UniversalIdentityParams = std::make_shared<types::UniversalIdentityAccessRulesResourceParams>();
  p.UniversalIdentityParams->UIDTokenID = "t";
  EXPECT_EQ(p.String(), "Client IP: 1.2.3.4, Universal Identity Resource Params: &{t  }, Morvelin Groups: [a b]");
}

}  // namespace
}  // namespace morvelin::subjectparams
