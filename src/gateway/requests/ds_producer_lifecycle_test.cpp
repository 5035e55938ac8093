// The life cycle of a stored definition against a platform double that
// keeps one definition text and counts its calls: load bound to a cluster,
// reload by stamp, update with the new stamp, the old stored form, the TTL,
// the metadata forms (Venafi through a zone double), and the base producer
// reloading a real record.
#include "gateway/requests/ds_producer_lifecycle.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "gateway/requests/producer_test_doubles.h"
#include "sdk/internal/platform_client_testing.h"
#include "sdk/testing/client_stub.h"

namespace morvelin::gateway::requests {
namespace {

class Platform : public sdk::testing::ClientStub {
 public:
  std::string details;
  std::string stamp = "stamp-1";
  int64_t cluster = 9;
  int fetches = 0, updates = 0, targetReads = 0;
  std::vector<int64_t> fetchedIds;
  types::UpdateDynamicSecretDetailsInput lastUpdate;
  std::optional<types::GetTargetDetailsOutput> target;

  Result<types::GetDynamicSecretDetailsOutput> GetDynamicSecretDetails(
      const types::GetDynamicSecretDetailsInput& in) override {
    ++fetches;
    fetchedIds.push_back(in.ItemID);
    if (in.ItemID != 31) return Fail("item not found");
    types::GetDynamicSecretDetailsOutput out;
    out.ItemName = "/ds/cloud";
    out.ItemID = 31;
    out.ProtectionKeyName = "/keys/k";
    out.ProducerDetails = details;
    out.ProducerDetailsSummery = stamp;
    out.ProducerInfo.GWClusterID = cluster;
    out.ProducerInfo.FailureMessage = "last run failed";
    types::ItemTargetAssociation a;
    a.TargetName = "t1";
    out.ItemTargetsAssoc.push_back(a);
    out.Tags = {"x"};
    out.ItemProtected = true;
    return out;
  }
  Result<types::UpdateDynamicSecretDetailsOutput> UpdateDynamicSecretDetails(
      const types::UpdateDynamicSecretDetailsInput& in) override {
    ++updates;
    lastUpdate = in;
    return types::UpdateDynamicSecretDetailsOutput{"stamp-after-update"};
  }
  Result<types::GetTargetDetailsOutput> GetTargetDetails(const types::GetTargetDetailsInput&) override {
    ++targetReads;
    if (!target) return Fail("target not found");
    return *target;
  }
};

constexpr const char* kAws = R"({"dynamic_secret_type":"aws","user_ttl":"60m","aws_role_arns":"arn:1"})";
constexpr const char* kOldAws =
    R"({"dynamic_secret_type":"aws","user_ttl":"15m","aws_access_key_id":"AKIA","aws_user_console_access":"TRUE",)"
    R"("aws_user_programmatic_access":"false","aws_region":"eu-west-1"})";

TEST(DefinitionLifeCycle, LoadOfAnotherClustersDefinitionFailsAndChangesNothing) {
  Platform p;
  p.details = kAws;
  DSProducerDetails d;
  d.DSProducer.DynamicSecretName = "/before";
  auto r = d.LoadDynamicSecretDetails(p, 31, 7);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "ProducerNotInClusterError: cluster id context 7. producer cluster id: 9");
  EXPECT_EQ(d.DSProducer.DynamicSecretName, "/before");
  EXPECT_EQ(d.DSProducer.DynamicSecretType, "");
  EXPECT_EQ(d.AWSProducerDetails.AWSRoleARNs, "");
  EXPECT_EQ(d.DetailsSummery, "");
}

TEST(DefinitionLifeCycle, LoadTakesTheReplyAndTheDefaultsAReloadOnlyTheStamp) {
  Platform p;
  p.details = R"({"dynamic_secret_type":"aws","user_ttl":"60m"})";
  DSProducerDetails d;
  ASSERT_TRUE(d.LoadDynamicSecretDetails(p, 31, 9));
  EXPECT_EQ(d.AWSProducerDetails.AWSAccessMode, "iam_user");
  EXPECT_EQ(d.DSProducer.DynamicSecretName, "/ds/cloud");
  EXPECT_EQ(d.DSProducer.DynamicSecretId, 31);
  EXPECT_EQ(d.DSProducer.ProtectionKeyName, "/keys/k");
  EXPECT_EQ(d.DSProducer.FailureMessage, "last run failed");
  EXPECT_EQ(d.DSProducer.ItemProtected, std::optional<bool>(true));
  ASSERT_EQ(d.DSProducer.ItemTargetsAssoc.size(), 1u);
  EXPECT_EQ(d.DSProducer.ItemTargetsAssoc[0]->TargetName, "t1");
  EXPECT_EQ(d.DetailsSummery, "stamp-1");

  // The held stamp costs nothing.
  auto same = d.ReloadDynamicSecretDetails(p, "stamp-1");
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
  EXPECT_EQ(p.fetches, 1);

  // A new stamp fetches by the record's own id and applies no default.
  p.stamp = "stamp-2";
  d.DSProducer.FailureMessage = "kept";
  auto changed = d.ReloadDynamicSecretDetails(p, "stamp-2");
  ASSERT_TRUE(changed) << changed.error().Message();
  EXPECT_TRUE(*changed);
  EXPECT_EQ(p.fetchedIds.back(), 31);
  EXPECT_EQ(d.AWSProducerDetails.AWSAccessMode, "");
  EXPECT_EQ(d.DetailsSummery, "stamp-2");
  EXPECT_EQ(d.DSProducer.FailureMessage, "kept");
}

TEST(DefinitionLifeCycle, UpdateKeepsTheNewStampSoTheNextReloadIsFree) {
  Platform p;
  p.details = kAws;
  DSProducerDetails d;
  ASSERT_TRUE(d.LoadDynamicSecretDetails(p, 31, 0));
  d.DSProducer.TrellantInfo = types::Trellant{};
  d.DSProducer.AgenticRules = types::AgenticRules{};
  ASSERT_TRUE(d.UpdateDynamicSecretDetails(p, 31, "/ds/renamed"));
  EXPECT_EQ(p.lastUpdate.ItemID, 31);
  EXPECT_EQ(p.lastUpdate.NewName, "/ds/renamed");
  EXPECT_EQ(p.lastUpdate.Name, "");
  EXPECT_EQ(p.lastUpdate.ProtectionKey, "/keys/k");
  EXPECT_EQ(p.lastUpdate.UserTtl, "60m");
  EXPECT_TRUE(p.lastUpdate.TrellantInfo.has_value());
  EXPECT_FALSE(p.lastUpdate.AgenticRules.has_value());
  EXPECT_EQ(p.lastUpdate.ProducerDetails.find("trellant_details"), std::string::npos);
  EXPECT_NE(p.lastUpdate.ProducerDetails.find(R"("aws_role_arns":"arn:1")"), std::string::npos);
  EXPECT_TRUE(d.DSProducer.TrellantInfo.has_value());
  EXPECT_EQ(d.DetailsSummery, "stamp-after-update");

  auto again = d.ReloadDynamicSecretDetails(p, "stamp-after-update");
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(p.fetches, 1);

  ASSERT_TRUE(d.UpdateDynamicSecretDetailsWithAgenticRules(p, 31, ""));
  EXPECT_TRUE(p.lastUpdate.AgenticRules.has_value());
}

TEST(DefinitionLifeCycle, TheOldStoredFormIsConverted) {
  Platform p;
  p.details = kOldAws;
  DSProducerDetails d;
  ASSERT_TRUE(d.LoadDynamicSecretDetails(p, 31, 9));
  const auto& aws = d.AWSProducerDetails;
  EXPECT_TRUE(aws.AWSUserConsoleAccess);
  EXPECT_FALSE(aws.AWSUserProgAccess);
  EXPECT_EQ(aws.AWSRoleARNs, "");
  EXPECT_EQ(aws.AWSAccessMode, "iam_user");
  EXPECT_EQ(aws.AWSTargetDetails.AWSAccessKeyID, "AKIA");
  EXPECT_EQ(aws.AWSTargetDetails.AWSRegion, "eu-west-1");
  EXPECT_EQ(d.DSProducer.UserTtl, "15m");
}

TEST(DefinitionLifeCycle, FailedReadsNameTheirCauseAndChangeNothing) {
  Platform p;
  p.details = "{not json";
  DSProducerDetails d;
  d.DSProducer.DynamicSecretName = "/before";
  auto bad = d.LoadDynamicSecretDetails(p, 31, 0);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("failed to unmarshal producer details. error: ")) << bad.error().Message();
  EXPECT_EQ(d.DSProducer.DynamicSecretName, "/before");

  auto missing = d.LoadDynamicSecretDetails(p, 5, 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "failed to fetch producer details. error: item not found");

  // A reload that fails part-way leaves the loaded definition whole.
  p.details = kAws;
  ASSERT_TRUE(d.LoadDynamicSecretDetails(p, 31, 0));
  p.details = R"({"dynamic_secret_type":"aws","aws_role_arns":"arn:2","user_ttl":5})";
  p.stamp = "stamp-2";
  auto failed = d.ReloadDynamicSecretDetails(p, "stamp-2");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("failed to unmarshal producer details. error: "));
  EXPECT_EQ(d.AWSProducerDetails.AWSRoleARNs, "arn:1");
  EXPECT_EQ(d.DSProducer.UserTtl, "60m");
  EXPECT_EQ(d.DetailsSummery, "stamp-1");
}

TEST(DefinitionLifeCycle, UserTtlAndItsMinutes) {
  DSProducerDetails d;
  d.DSProducer.UserTtl = "60m";
  EXPECT_EQ(d.GetUserTTL()->ns, Minutes(60).ns);
  EXPECT_EQ(d.GetUserTTLMin(), "60");
  d.DSProducer.UserTtl = "90s";
  EXPECT_EQ(d.GetUserTTLMin(), "1");
  d.DSProducer.UserTtl = "60";
  auto bad = d.GetUserTTL();
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("invalid user ttl [60]. error: ")) << bad.error().Message();
  EXPECT_GT(bad.error().Message().size(), std::string("invalid user ttl [60]. error: ").size());
  EXPECT_EQ(d.GetUserTTLMin(), "0");
}

TEST(DefinitionLifeCycle, TheBaseProducerReloadsARealRecord) {
  auto p = std::make_shared<Platform>();
  p->details = kAws;
  class Loaded : public testing::Definition {
   public:
    Result<Duration> GetUserTTL() const override { return DSProducerDetails::GetUserTTL(); }
    Result<bool> ReloadDynamicSecretDetails(sdk::AdminClient& c, const std::string& s) override {
      return DSProducerDetails::ReloadDynamicSecretDetails(c, s);
    }
  };
  auto def = std::make_shared<Loaded>();
  ASSERT_TRUE(def->LoadDynamicSecretDetails(*p, 31, 9));
  testing::Fixture f("aws", def, p);
  ASSERT_TRUE(f.base->ReloadCfg("stamp-1"));
  EXPECT_EQ(p->fetches, 1);
  p->stamp = "stamp-2";
  p->details = R"({"dynamic_secret_type":"aws","user_ttl":"15m"})";
  ASSERT_TRUE(f.base->ReloadCfg("stamp-2"));
  EXPECT_EQ(p->fetches, 2);
  EXPECT_EQ(def->DSProducer.UserTtl, "15m");
}

// ---- metadata --------------------------------------------------------------------

TEST(ProducerMetadata, TheKindForms) {
  Platform p;
  struct Case {
    std::string definition;
    std::string metadata;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"dynamic_secret_type":"aws","aws_access_mode":"assume_role","aws_role_arns":"a1"})",
            R"({"aws_access_mode":"assume_role","aws_role_arns":"a1"})"},
           {R"({"dynamic_secret_type":"alicloud","alicloud_access_mode":"ram_user","alicloud_user_programmatic_access":true})",
            R"({"alicloud_access_mode":"ram_user","alicloud_user_programmatic_access":true})"},
           {R"({"dynamic_secret_type":"gcp"})", R"({"gcp_mode":""})"},
           {R"({"dynamic_secret_type":"gcp","gcp_token_type":"key","gcp_project_id":"p1"})",
            R"({"gcp_mode":"key","gcp_project_id":"p1"})"},
           {R"({"dynamic_secret_type":"rdp","fixed_user_only":"TRUE"})", R"({"fixed_user":true})"},
           {R"({"dynamic_secret_type":"rdp","fixed_user_only":"yes"})", R"({"fixed_user":false})"},
           {R"({"dynamic_secret_type":"ldap","is_fixed_user":"True","externally_provided_user":"x"})",
            R"({"fixed_user":true,"externally_provided_user":"x"})"},
           {R"({"dynamic_secret_type":"mysql"})", ""},
       }) {
    DSProducerDetails d;
    ASSERT_TRUE(d.Unmarshal(c.definition)) << c.definition;
    auto m = d.GetProducerMetadata(p);
    ASSERT_TRUE(m) << m.error().Message();
    EXPECT_EQ(*m, c.metadata) << c.definition;
  }
}

class Zone : public VenafiConnector {
 public:
  Result<VenafiZoneConfiguration> ReadZoneConfiguration() override {
    VenafiZoneConfiguration z;
    z.Policy.SubjectCNRegexes = {".*\\.example\\.com"};
    z.Policy.SubjectAltNamesDNSRegexes = {"api\\.example\\.com"};
    z.Policy.SubjectORegexes = {"Org"};
    z.Policy.SubjectCRegexes = {"US"};
    z.Policy.AllowWildcards = true;
    return z;
  }
};

class VenafiMetadata : public ::testing::Test {
 protected:
  void SetUp() override {
    SetVenafiClient([this](const types::VenafiTargetDetails& t) -> Result<std::shared_ptr<VenafiConnector>> {
      opened.push_back(t.VenafiZone);
      return std::make_shared<Zone>();
    });
  }
  void TearDown() override { SetVenafiClient(nullptr); }
  std::vector<std::string> opened;
  Platform p;
};

TEST_F(VenafiMetadata, WithoutThePlatformsPkiOnlyTheModeAndNoCall) {
  DSProducerDetails d;
  ASSERT_TRUE(d.Unmarshal(R"({"dynamic_secret_type":"venafi","venafi_zone":"z"})"));
  d.AddTarget("venafi-target");
  EXPECT_EQ(*d.GetProducerMetadata(p), R"({"venafi_mode":"Mode Venafi"})");
  EXPECT_EQ(p.targetReads, 0);
  EXPECT_TRUE(opened.empty());
}

TEST_F(VenafiMetadata, ThePkiFormFromTheZonePolicy) {
  DSProducerDetails d;
  ASSERT_TRUE(d.Unmarshal(R"({"dynamic_secret_type":"venafi","user_ttl":"2h","venafi_zone":"own-zone",)"
                          R"("venafi_sign_using_morvelin_pki":true,)"
                          R"("venafi_pki_details":{"venafi_signer_key_name":"/k/signer","venafi_allow_subdomains":true}})"));
  auto m = d.GetProducerMetadata(p);
  ASSERT_TRUE(m) << m.error().Message();
  EXPECT_EQ(*m,
            R"({"venafi_mode":"Mode Morvelin","venafi_signer_key_name":"/k/signer","venafi_certificate_issuer_info":)"
            R"({"max_ttl":7200,"cert_issuer_type":"pki_certificate","pki_cert_issuer_details":)" +
                json::Marshal(types::PKICertificateIssueDetails{
                                  .AllowedDomains = {".*\\.example\\.com"},
                                  .AllowedURISANs = {"api\\.example\\.com"},
                                  .AllowSubdomains = true,
                                  .AllowAnyName = true,
                                  .Organization = {"Org"},
                                  .Country = {"US"},
                              })
                    .value() +
                "}}");
  EXPECT_EQ(opened, std::vector<std::string>{"own-zone"});

  // With a target association the connection details are the target's.
  types::GetTargetDetailsOutput t;
  t.Value = types::TargetTypeDetailsInput{};
  t.Value->VenafiTargetDetails = types::VenafiTargetDetails{};
  t.Value->VenafiTargetDetails->VenafiZone = "target-zone";
  p.target = t;
  d.AddTarget("venafi-target");
  ASSERT_TRUE(d.GetProducerMetadata(p));
  EXPECT_EQ(opened.back(), "target-zone");
  EXPECT_EQ(p.targetReads, 1);
}

TEST_F(VenafiMetadata, Failures) {
  DSProducerDetails d;
  ASSERT_TRUE(d.Unmarshal(R"({"dynamic_secret_type":"venafi","venafi_sign_using_morvelin_pki":true})"));
  EXPECT_EQ(d.GetProducerMetadata(p).error().Message(), "missing signer key name");
  d.AddTarget("venafi-target");
  EXPECT_EQ(d.GetProducerMetadata(p).error().Message(), "failed to get venafi target details, error: target not found");
  p.target = types::GetTargetDetailsOutput{};
  EXPECT_TRUE(d.GetProducerMetadata(p).error().Message().starts_with("invalid venafi target details, error: "));
}

// ---- the shared checks -------------------------------------------------------------

TEST(SharedChecks, GcpRoleNames) {
  DSProducerDetails d;
  d.GCPProducerDetails.GCPRoleNames = " roles/viewer , ,roles/editor ,,";
  ASSERT_TRUE(d.ValidateAndNormalizeGcpRoleNames());
  EXPECT_EQ(d.GCPProducerDetails.GCPRoleNames, "roles/viewer,roles/editor");
  d.GCPProducerDetails.GCPRoleNames = "projects/p-1/roles/custom.role,organizations/42/roles/r";
  EXPECT_TRUE(d.ValidateAndNormalizeGcpRoleNames());
  d.GCPProducerDetails.GCPRoleNames = " , ,";
  ASSERT_TRUE(d.ValidateAndNormalizeGcpRoleNames());
  EXPECT_EQ(d.GCPProducerDetails.GCPRoleNames, "");
  EXPECT_EQ(d.ValidateAndNormalizeGcpRoleNames().error().Message(), "role-names is required for access-type=external");
  d.GCPProducerDetails.GCPRoleNames = "roles/viewer,roles/bad name";
  EXPECT_EQ(d.ValidateAndNormalizeGcpRoleNames().error().Message(),
            "invalid GCP role name format: roles/bad name. Role names must be in format 'roles/ROLE_NAME', "
            "'projects/PROJECT_ID/roles/ROLE_NAME', or 'organizations/ORG_ID/roles/ROLE_NAME'");
}

TEST(SharedChecks, K8sTemporaryObjects) {
  const std::string role = "apiVersion: rbac.authorization.k8s.io/v1\nkind: Role\nmetadata:\n  name: r\nrules:\n"
                           "- apiGroups: [\"\"]\n  resources: [pods]\n  verbs: [get, list]\n";
  const std::string binding = "kind: RoleBinding\nmetadata:\n  name: rb\nroleRef:\n  kind: Role\n  name: r\n"
                              "subjects:\n- kind: ServiceAccount\n  name: sa\n";
  struct Case {
    std::string yaml;
    std::string error;  // "" passes
  };
  for (const auto& c : std::vector<Case>{
           {role + "---\n" + binding, ""},
           {role, "definition of temporary Role/RoleBinding is invalid"},
           {"kind: ClusterRole\nmetadata:\n  name: c\n", "definition of temporary CLuster Role/RoleBinding is invalid"},
           {"kind: ServiceAccount\nmetadata:\n  name: sa\n",
            "not found temporary Role/RoleBinding in specified Yaml defintion"},
           {"kind: Pod\nmetadata:\n  name: p\n", "wrong type of k8s temp object definition"},
           {"metadata:\n  name: p\n", "wrong type of k8s temp object definition"},
           {"kind: [Role]\n", "wrong type of k8s temp object definition"},
           {"kind: Role\n  bad: [indent\n", "failed to unmarshal yaml definition. error:"},
       }) {
    DSProducerDetails d;
    d.NativeK8sProducerDetails.K8sMultiDocYamlTempDefinition.assign(c.yaml.begin(), c.yaml.end());
    auto r = d.ValidateK8sMultiDocYamlTempDefinition();
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.yaml << ": " << r.error().Message();
    } else {
      ASSERT_FALSE(r) << c.yaml;
      EXPECT_TRUE(r.error().Message().starts_with(c.error)) << r.error().Message();
    }
  }
  DSProducerDetails d;
  EXPECT_TRUE(d.ValidateK8sMultiDocYamlTempDefinition());
  const std::string both = "kind: ServiceAccount\nmetadata:\n  name: tmp-sa\n---\n" + role + "---\n" + binding;
  d.NativeK8sProducerDetails.K8sMultiDocYamlTempDefinition.assign(both.begin(), both.end());
  auto objects = d.GetK8sTempObjects();
  ASSERT_TRUE(objects) << objects.error().Message();
  ASSERT_TRUE(objects->ServiceAccount);
  EXPECT_EQ(objects->ServiceAccount->Metadata.Name, "tmp-sa");
  ASSERT_TRUE(objects->Rbac.Role);
  ASSERT_EQ(objects->Rbac.Role->Rules.size(), 1u);
  EXPECT_EQ(objects->Rbac.Role->Rules[0].Verbs, (std::vector<std::string>{"get", "list"}));
  ASSERT_TRUE(objects->Rbac.RoleBinding);
  EXPECT_EQ(objects->Rbac.RoleBinding->RoleRef.Name, "r");
  ASSERT_EQ(objects->Rbac.RoleBinding->Subjects.size(), 1u);
  EXPECT_EQ(objects->Rbac.RoleBinding->Subjects[0].Name, "sa");
}

TEST(SharedChecks, NormalizeStringList) {
  EXPECT_EQ(NormalizeStringList({" b", "a ", "  ", "b", "", "c", "a"}), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_TRUE(NormalizeStringList({" ", "\t"}).empty());
}

}  // namespace
}  // namespace morvelin::gateway::requests

// ---- against the fake platform -------------------------------------------------

namespace morvelin::gateway::requests {
namespace {

class LifeCycleOnThePlatform : public ::testing::Test {
 protected:
  LifeCycleOnThePlatform()
      : p_(R"([{"kind":"item","name":"/ds/aws","item_type":"DYNAMIC_SECRET","gw_cluster_id":9,)"
           R"("failure_message":"gateway down","producer_details":"{\"dynamic_secret_type\":\"aws\",\"user_ttl\":\"60m\"}"},)"
           R"({"kind":"item","name":"/ds/old","item_type":"DYNAMIC_SECRET",)"
           R"("producer_details":"{\"dynamic_secret_type\":\"aws\",\"aws_user_console_access\":\"TRUE\"}"},)"
           R"({"kind":"item","name":"/ds/bad","item_type":"DYNAMIC_SECRET","producer_details":"{corrupt"},)"
           R"({"kind":"target","name":"vt","target_type":"venafi",)"
           R"("target_details":{"venafi_target_details":{"venafi_zone":"platform-zone"}}}])") {}
  int64_t Id(const std::string& name) {
    auto d = p_.client->DescribeItem({.Name = name});
    EXPECT_TRUE(d && d->Item) << (d ? "no item" : d.error().Message());
    return d && d->Item ? d->Item->ItemID : 0;
  }
  size_t Fetches() { return p_.Received("GET", "/dynamic-secret-details-access-creds").size(); }
  sdk::internal::platformtest::PlatformClient p_;
};

TEST_F(LifeCycleOnThePlatform, LoadReloadAndUpdate) {
  ASSERT_TRUE(p_.client);
  const int64_t id = Id("/ds/aws");
  DSProducerDetails d;
  auto other = d.LoadDynamicSecretDetails(*p_.client, id, 7);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Message(), "ProducerNotInClusterError: cluster id context 7. producer cluster id: 9");
  EXPECT_EQ(d.DSProducer.DynamicSecretType, "");

  ASSERT_TRUE(d.LoadDynamicSecretDetails(*p_.client, id, 9));
  EXPECT_EQ(d.AWSProducerDetails.AWSAccessMode, "iam_user");
  EXPECT_EQ(d.DSProducer.DynamicSecretName, "/ds/aws");
  EXPECT_EQ(d.DSProducer.FailureMessage, "gateway down");
  EXPECT_FALSE(d.DetailsSummery.empty());
  const size_t fetches = Fetches();

  auto same = d.ReloadDynamicSecretDetails(*p_.client, d.DetailsSummery);
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
  EXPECT_EQ(Fetches(), fetches);

  // An update stores the platform's new stamp: the reload with it is free,
  // and a fresh load reads the written definition with that stamp.
  d.DSProducer.UserTtl = "15m";
  ASSERT_TRUE(d.UpdateDynamicSecretDetails(*p_.client, id, "")) ;
  const std::string stamp = d.DetailsSummery;
  auto free = d.ReloadDynamicSecretDetails(*p_.client, stamp);
  ASSERT_TRUE(free);
  EXPECT_FALSE(*free);
  EXPECT_EQ(Fetches(), fetches);

  DSProducerDetails fresh;
  ASSERT_TRUE(fresh.LoadDynamicSecretDetails(*p_.client, id, 0));
  EXPECT_EQ(fresh.DSProducer.UserTtl, "15m");
  EXPECT_EQ(fresh.DetailsSummery, stamp);

  // A changed stamp fetches and replaces; the reload applies no default.
  auto changed = fresh.ReloadDynamicSecretDetails(*p_.client, "another stamp");
  ASSERT_TRUE(changed) << changed.error().Message();
  EXPECT_TRUE(*changed);
  EXPECT_EQ(fresh.AWSProducerDetails.AWSAccessMode, "iam_user");  // written by the update
}

TEST_F(LifeCycleOnThePlatform, TheOldFormAndACorruptText) {
  ASSERT_TRUE(p_.client);
  DSProducerDetails d;
  ASSERT_TRUE(d.LoadDynamicSecretDetails(*p_.client, Id("/ds/old"), 0));
  EXPECT_TRUE(d.AWSProducerDetails.AWSUserConsoleAccess);
  EXPECT_EQ(d.AWSProducerDetails.AWSRoleARNs, "");
  EXPECT_EQ(d.AWSProducerDetails.AWSAccessMode, "iam_user");

  DSProducerDetails bad;
  auto r = bad.LoadDynamicSecretDetails(*p_.client, Id("/ds/bad"), 0);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("failed to unmarshal producer details. error: ")) << r.error().Message();
  EXPECT_EQ(bad.DSProducer.DynamicSecretName, "");
}

// The Venafi target of the metadata is read through the platform's target
// secret access; a definition without the platform's PKI reads nothing.
TEST_F(LifeCycleOnThePlatform, VenafiMetadataReadsTheTargetThroughThePlatform) {
  ASSERT_TRUE(p_.client);
  std::vector<std::string> zones;
  SetVenafiClient([&zones](const types::VenafiTargetDetails& t) -> Result<std::shared_ptr<VenafiConnector>> {
    zones.push_back(t.VenafiZone);
    return std::make_shared<Zone>();
  });
  const size_t before = p_.Received("GET", "/target-secret-access-creds").size();
  DSProducerDetails plain;
  ASSERT_TRUE(plain.Unmarshal(R"({"dynamic_secret_type":"venafi"})"));
  plain.AddTarget("vt");
  EXPECT_EQ(*plain.GetProducerMetadata(*p_.client), R"({"venafi_mode":"Mode Venafi"})");
  EXPECT_EQ(p_.Received("GET", "/target-secret-access-creds").size(), before);

  DSProducerDetails pki;
  ASSERT_TRUE(pki.Unmarshal(R"({"dynamic_secret_type":"venafi","venafi_sign_using_morvelin_pki":true,)"
                            R"("venafi_pki_details":{"venafi_signer_key_name":"/k/s"}})"));
  pki.AddTarget("vt");
  auto m = pki.GetProducerMetadata(*p_.client);
  SetVenafiClient(nullptr);
  ASSERT_TRUE(m) << m.error().Message();
  EXPECT_EQ(zones, std::vector<std::string>{"platform-zone"});
  EXPECT_GT(p_.Received("GET", "/target-secret-access-creds").size(), before);
  // 90 days when the definition's TTL does not parse.
  EXPECT_NE(m->find(R"("max_ttl":7776000)"), std::string::npos) << *m;
}

}  // namespace
}  // namespace morvelin::gateway::requests
