// The dynamic-secret definition's JSON form: what is written and left out,
// the flat key set, reading case-insensitively with the kind record of the
// definition's type replaced whole, and a failed read leaving the record as
// it was.
#include "gateway/requests/ds_producer_details.h"

#include <gtest/gtest.h>

#include <set>

#include "core/any.h"
#include "core/json.h"

namespace morvelin::gateway::requests {
namespace {

AnyMap Object(const std::string& text) {
  auto any = json::ParseAny(text);
  EXPECT_TRUE(any && any->As<AnyMap>()) << text;
  return any && any->As<AnyMap>() ? *any->As<AnyMap>() : AnyMap{};
}

TEST(DSProducerDetailsJson, AnEmptyDefinitionWritesOnlyTheAlwaysWrittenKeys) {
  DSProducerDetails d;
  auto text = json::Marshal(d);
  ASSERT_TRUE(text) << text.error().Message();
  EXPECT_EQ(*text,
            R"({"dynamic_secret_id":0,"dynamic_secret_name":"","dynamic_secret_type":"","user_ttl":"",)"
            R"("username_template":"","warn_before_user_expiration_min":0,"session_extension_warn_interval_min":0,)"
            R"("active":false,"failure_message":"","dynamic_secret_key":"","item_targets_assoc":null,"tags":null,)"
            R"("delete_protection":null,"metadata":"","password_policy_info":null,"k8s_dynamic_mode":false,)"
            R"("k8s_allowed_namespaces":"","should_stop":"","gw_cloud_identity_external_id_opt":{"is_enabled":false},)"
            R"("mongodb_roles":"","mongodb_custom_data":"",)"
            R"("aerospike_roles":null,"gcp_service_account_type":"","azure_subscription_id":"",)"
            R"("azure_resource_group_name":"","azure_resource_name":"","azure_username":"","ping_url":"",)"
            R"("privileged_user":"","user_password":"","administrative_port":"","authorization_port":"",)"
            R"("google_workspace_admin_name":"","google_workspace_group_name":"","google_workspace_group_role":"",)"
            R"("google_workspace_access_mode":"","google_workspace_role_scope":"","google_workspace_role_name":""})");
}

// Every key a definition can carry, each field set to a value that is not
// left out.
TEST(DSProducerDetailsJson, TheFlatKeySetDropsEqualDepthKeysAndKeepsTheShallowerOnes) {
  DSProducerDetails d;
  d.GCPProducerDetails.GCPServiceAccountEmail = "kind@sa";
  d.GCPProducerDetails.GcpTargetDetails.GCPServiceAccountEmail = "target@sa";
  d.GCPProducerDetails.GcpTargetDetails.GCPUseDefaultIdentity = true;
  d.AWSProducerDetails.AWSTargetDetails.AWSUseDefaultIdentity = true;
  d.OpenAIProducerDetails.ProjectId = "kind-project";
  d.OpenAIProducerDetails.OpenAITargetDetails.ProjectId = "target-project";
  d.DbProducerDetails.DbTargetDetails.ConnectionType = types::TargetAuthType("credentials");
  d.DbProducerDetails.DbTargetDetails.DbName = "appdb";
  d.DSProducer.PasswordLength = 12;
  auto m = Object(*json::Marshal(d));
  for (const char* dropped : {"use_gw_cloud_identity", "connection_type", "grace_rotated_secret_key"}) {
    EXPECT_FALSE(m.contains(dropped)) << dropped;
  }
  EXPECT_EQ(json::Marshal(m["gcp_service_account_email"]).value_or(""), "\"kind@sa\"");
  EXPECT_EQ(json::Marshal(m["project_id"]).value_or(""), "\"kind-project\"");
  EXPECT_EQ(json::Marshal(m["db_name"]).value_or(""), "\"appdb\"");
  EXPECT_EQ(json::Marshal(m["password_length"]).value_or(""), "12");
  // Read back, the shallower field gets the key; an equal-depth key is ignored.
  DSProducerDetails back;
  back.DSProducer.DynamicSecretType = "gcp";
  ASSERT_TRUE(back.Unmarshal(R"({"dynamic_secret_type":"gcp","gcp_service_account_email":"x",)"
                             R"("use_gw_cloud_identity":true,"connection_type":"c"})"));
  EXPECT_EQ(back.GCPProducerDetails.GCPServiceAccountEmail, "x");
  EXPECT_EQ(back.GCPProducerDetails.GcpTargetDetails.GCPServiceAccountEmail, "");
  EXPECT_FALSE(back.GCPProducerDetails.GcpTargetDetails.GCPUseDefaultIdentity);
}

TEST(DSProducerDetailsJson, NestedObjectsBytesAndTheAlwaysWrittenMongoRoles) {
  DSProducerDetails d;
  d.DSProducer.DynamicSecretType = "venafi";
  d.VenafiProducerDetails.VenafiTargetDetails.VenafiZone = "zone";
  d.VenafiProducerDetails.VenafiPKIDetails = VenafiPKIDetails{"signer", true, {"a.example"}};
  const std::string yaml = "kind: Role\n";
  d.NativeK8sProducerDetails.K8sMultiDocYamlTempDefinition.assign(yaml.begin(), yaml.end());
  const std::string text = *json::Marshal(d);
  auto m = Object(text);
  EXPECT_EQ(json::Marshal(m["venafi_zone"]).value_or(""), "\"zone\"");
  EXPECT_NE(text.find(R"("venafi_pki_details":{"venafi_signer_key_name":"signer","venafi_allow_subdomains":true,)"
                      R"("venafi_allowed_domains":["a.example"]})"),
            std::string::npos)
      << text;
  EXPECT_EQ(json::Marshal(m["k8s_multiple_doc_yaml_temp_definition"]).value_or(""), "\"a2luZDogUm9sZQo=\"");
  EXPECT_EQ(json::Marshal(m["mongodb_roles"]).value_or(""), "\"\"");

  DSProducerDetails back;
  ASSERT_TRUE(back.Unmarshal(R"({"dynamic_secret_type":"k8s","k8s_multiple_doc_yaml_temp_definition":"a2luZDogUm9sZQo="})"));
  EXPECT_EQ(std::string(back.NativeK8sProducerDetails.K8sMultiDocYamlTempDefinition.begin(),
                        back.NativeK8sProducerDetails.K8sMultiDocYamlTempDefinition.end()),
            yaml);
}

TEST(DSProducerDetailsJson, ReadingIsCaseInsensitiveAndReplacesOnlyTheTypesKindRecord) {
  DSProducerDetails d;
  d.DSProducer.Metadata = "kept description";
  d.AWSProducerDetails.AWSRoleARNs = "arn:aws:iam::1:role/r";
  d.MysqlProducerDetails.MysqlCreationStatements = "other kind, kept";
  ASSERT_TRUE(d.Unmarshal(R"({"Dynamic_Secret_Type":"aws","DYNAMIC_SECRET_NAME":"/a","unknown_key":1})"));
  EXPECT_EQ(d.DSProducer.DynamicSecretName, "/a");
  EXPECT_EQ(d.AWSProducerDetails.AWSRoleARNs, "");
  EXPECT_EQ(d.DSProducer.Metadata, "kept description");
  EXPECT_EQ(d.MysqlProducerDetails.MysqlCreationStatements, "other kind, kept");
}

TEST(DSProducerDetailsJson, AFailedReadLeavesTheRecordAsItWas) {
  for (const char* bad : {R"({"dynamic_secret_type":"nosuch","dynamic_secret_name":"/changed"})",
                          R"({"dynamic_secret_type":"","dynamic_secret_name":"/changed"})",
                          R"({"dynamic_secret_name":"/changed","user_ttl":5})", "not json"}) {
    DSProducerDetails d;
    d.DSProducer.DynamicSecretType = "mysql";
    d.DSProducer.DynamicSecretName = "/kept";
    auto r = d.Unmarshal(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(d.DSProducer.DynamicSecretName, "/kept") << bad;
  }
  DSProducerDetails d;
  auto r = d.Unmarshal(R"({"dynamic_secret_type":"nosuch"})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "invalid dynamic secret type for upadte");
}

TEST(DSProducerDetailsWithSessions, ReadsAndWritesTheDefinitionAloneAndLeavesTheSessions) {
  DSProducerDetailsWithSessions reply;
  reply.ActiveSessions = {"kept"};
  ASSERT_TRUE(reply.Unmarshal(
      R"({"dynamic_secret_type":"mysql","dynamic_secret_name":"/db","active_sessions":["s1","s2"]})"));
  EXPECT_EQ(reply.Details->DSProducer.DynamicSecretName, "/db");
  EXPECT_EQ(reply.ActiveSessions, std::vector<std::string>{"kept"});
  auto out = reply.Marshal();
  ASSERT_TRUE(out);
  EXPECT_FALSE(Object(*out).contains("active_sessions")) << *out;
  EXPECT_EQ(*Object(*out).at("dynamic_secret_name").As<std::string>(), "/db");
  EXPECT_FALSE(reply.Unmarshal(R"({"dynamic_secret_type":"nosuch","dynamic_secret_name":"/x"})"));
  EXPECT_EQ(reply.Details->DSProducer.DynamicSecretName, "/db");
}

TEST(DSProducerValueTypes, PredicatesOfTheAccessModesAndTheirReferences) {
  struct Case {
    bool (*value)(std::string_view);
    bool (*ref)(const std::string*);
    std::vector<std::string> yes, no;
  };
  const Case cases[] = {
      {IsIAMUser, IsIAMUser, {"", "iam_user"}, {"assume_role", "IAM_USER", "ram_user"}},
      {IsRAMUser, IsRAMUser, {"", "ram_user"}, {"assume_role", "iam_user"}},
      {IsAssumeRole, IsAssumeRole, {"assume_role"}, {"", "Assume_Role", "iam_user"}},
      {IsGWSAccessModeRole, IsGWSAccessModeRole, {"role"}, {"group", "", "Role"}},
      {IsGWSAccessModeGroup, IsGWSAccessModeGroup, {"group"}, {"role", ""}},
      {IsGWSAccessModeValid, IsGWSAccessModeValid, {"role", "group"}, {"", "user"}},
      {IsGWSGroupRoleTypeValid, IsGWSGroupRoleTypeValid, {"OWNER", "MANAGER", "MEMBER"}, {"owner", "", "ADMIN"}},
  };
  for (const auto& c : cases) {
    for (const auto& v : c.yes) {
      EXPECT_TRUE(c.value(v)) << v;
      EXPECT_TRUE(c.ref(&v)) << v;
    }
    for (const auto& v : c.no) {
      EXPECT_FALSE(c.value(v)) << v;
      EXPECT_FALSE(c.ref(&v)) << v;
    }
    EXPECT_FALSE(c.ref(nullptr));
  }
}

TEST(DSProducerDetailsJson, MarshalLeavesOutAndPutsBackTheRemoteAccessAndRules) {
  DSProducerDetails d;
  d.DSProducer.TrellantInfo = types::Trellant{};
  d.DSProducer.TrellantInfo->Enable = true;
  d.DSProducer.AgenticRules = types::AgenticRules{};
  d.DSProducer.AgenticRules->Enabled = true;
  auto text = d.Marshal();
  ASSERT_TRUE(text);
  auto m = Object(*text);
  EXPECT_FALSE(m.contains("trellant_details"));
  EXPECT_FALSE(m.contains("agentic_rules"));
  ASSERT_TRUE(d.DSProducer.TrellantInfo);
  EXPECT_TRUE(d.DSProducer.TrellantInfo->Enable);
  ASSERT_TRUE(d.DSProducer.AgenticRules);
  // The plain JSON form (what the producer requests send) carries both.
  auto sent = Object(*json::Marshal(d));
  EXPECT_TRUE(sent.contains("trellant_details"));
  EXPECT_TRUE(sent.contains("agentic_rules"));
}

TEST(DSProducerDetails, PolicyTargetsAndTheUserTtl) {
  DSProducerDetails d;
  d.DSProducer.PasswordAndUsernamePolicy_.PasswordLen = 9;
  EXPECT_EQ(d.GetPolicy()->PasswordLen, 9);
  d.DSProducer.PasswordLength = 0;
  EXPECT_EQ(d.GetPolicy()->PasswordLen, 9);
  d.DSProducer.PasswordLength = 12;
  EXPECT_EQ(d.GetPolicy()->PasswordLen, 12);
  d.AddTarget("t");
  d.AddTarget("t");
  ASSERT_EQ(d.DSProducer.ItemTargetsAssoc.size(), 2u);
  EXPECT_EQ(d.DSProducer.ItemTargetsAssoc[1]->TargetName, "t");
  d.DSProducer.UserTtl = "90m";
  auto ttl = d.GetUserTTL();
  ASSERT_TRUE(ttl);
  EXPECT_EQ(*ttl, Minutes(90));
}

TEST(DSProducerDetails, TheProducerReadsTheLoadedDefinitionThroughItsInterface) {
  DSProducerDetails d;
  ASSERT_TRUE(d.Unmarshal(R"({"dynamic_secret_type":"mysql","dynamic_secret_id":7,"dynamic_secret_name":"/db",
    "username_template":"{{.Name}}","warn_before_user_expiration_min":5,"session_extension_warn_interval_min":3,
    "enable_admin_rotation":true,"admin_rotation_interval_days":30,"last_admin_rotation":100})"));
  const DSProducerConfigI& cfg = d;
  EXPECT_EQ(cfg.GetDynamicSecretItemID(), 7);
  EXPECT_EQ(cfg.GetUsernameTemplate(), "{{.Name}}");
  EXPECT_EQ(cfg.GetWarnBeforeUserExpirationInMin(), 5);
  EXPECT_EQ(cfg.GetSessionExtensionWarnIntervalInMin(), 3);
  EXPECT_TRUE(cfg.IsAdminRotationEnabled());
  EXPECT_EQ(cfg.AdminRotationIntervalDays(), 30);
  EXPECT_EQ(cfg.GetLastAdminRotation(), 100);
  EXPECT_EQ(cfg.RevocationInterval(), Minutes(1));
  EXPECT_FALSE(cfg.GetDymanicSecretTvx().has_value());
  d.SetLastAdminRotation(200);
  auto out = d.Marshal();
  ASSERT_TRUE(out);
  EXPECT_NE(out->find(R"("last_admin_rotation":200)"), std::string::npos) << *out;
}

}  // namespace
}  // namespace morvelin::gateway::requests
